// The isometric renderer: carries each posed part through its chain of parents into the world,
// projects it with a fixed-angle parallel camera, culls the faces turned away, shades the rest
// in four flat bands and orders them far to near for a painter's algorithm. Faces of parts that
// crowd each other on screen are cut into thin depth slabs first, so the order holds better
// where two solids interleave. The output is the whiteboard's draw commands, painted 1:1.
#pragma once

#include "machines/machine_spec.h"
#include "whiteboard/draw_cmd.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quirn::machines {

struct Projection {
    double x = 0, y = 0, depth = 0; // depth grows away from the viewer
};

struct IsoCamera {
    static constexpr double kStandardYaw = 0.7853981633974483;   // π/4
    static constexpr double kStandardPitch = 0.5235987755982988; // π/6

    double yaw = kStandardYaw;
    double pitch = kStandardPitch;
    double scale = 1;
    double originX = 0, originY = 0;

    Projection project(V3 p) const;
    // The direction the viewer looks along; a face whose normal has a positive dot with it is culled.
    V3 viewDirection() const;
};

struct ViewOffset {
    double dx = 0, dy = 0;
};

// A colour text as the renderer reads it: red, green, blue 0..255 (unclamped), alpha.
struct Rgba {
    double r = 150, g = 160, b = 180, a = 1;
};
Rgba readPartColor(const std::string& text);
// "rgba(126,134,151,1.00)": whole channels, alpha with two decimals.
std::string writeColor(const Rgba& c);
std::string shadeColor(const std::string& color, double lightFactor);
std::string highlightColor(const std::string& color);

// Parts by name; a later part of the same name replaces an earlier one.
using PartIndex = std::unordered_map<std::string, const Part*>;
PartIndex indexParts(const std::vector<Part>& parts);

// The part's mesh in world coordinates: its own scale, rotation and position, then its
// parent's, up the chain, ending at the first name seen twice.
Mesh composedMesh(const Part& part, const PartIndex& byName);
// The same positions without building a mesh or its normals.
std::vector<double> composedPositions(const Part& part, const PartIndex& byName);

struct RenderOptions {
    IsoCamera camera;
    std::optional<std::string> highlight;
    std::vector<MachineLabel> labels;
    whiteboard::DrawCmds overlay;
};

whiteboard::DrawCmds renderMachine(const std::vector<Part>& parts, const RenderOptions& options = {});
std::optional<std::string> partAt(const std::vector<Part>& parts, const IsoCamera& camera, double x, double y);
IsoCamera orbitCamera(const std::vector<Part>& parts, ViewOffset pan, double yaw, double pitch, double height,
                      double width, double zoom);

} // namespace quirn::machines
