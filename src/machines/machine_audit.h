// The audit: faults a drawing cannot survive, each a finding with a sentence saying what is
// wrong and what to do. It never fails and changes nothing; a machine with findings still draws.
#pragma once

#include "machines/machine_spec.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quirn::machines {

enum class AuditCheck {
    duplicateName,
    missingParent,
    parentCycle,
    degenerateGeometry,
    unsupported,
    interpenetration,
    offFrame
};
std::string auditCheckName(AuditCheck check);

struct AuditFinding {
    AuditCheck check;
    std::vector<std::string> parts;
    std::string message;
    std::string toString() const;
};

struct MachineAudit {
    std::vector<AuditFinding> findings;
    bool passes() const { return findings.empty(); }
    std::string toString() const;
};

struct AuditFrame {
    double left = 0, top = 0, right = 0, bottom = 0;
};

using Bounds = std::pair<V3, V3>;

MachineAudit auditMachine(const std::vector<Part>& parts, const std::set<std::string>& allowOverlap,
                          std::optional<double> ground, std::optional<AuditFrame> frame = std::nullopt);

// Boxes that follow a long thin part more closely than its one bounding box (at most 16).
std::vector<Bounds> chunkBounds(const Mesh& mesh);
double overlapVolume(const Bounds& a, const Bounds& b);

} // namespace quirn::machines
