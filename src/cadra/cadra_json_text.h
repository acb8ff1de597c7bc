#pragma once
// CadraJsonText: a JSON value already written out as compact text, shared without copying.
//
// A request body is serialised once, when it is made, so a re-send after a 401 sends the same
// bytes without writing them again. The attempt annotations of a paper (tens of thousands of
// numbers) go with every save and every save follows a choice: the exam keeps them as text until
// the ink changes, and each save only places that text into its body.
#include "cadra/json_fields.h"

#include <memory>
#include <string>

namespace quirn {

class CadraJsonText {
public:
    // Implicit, so any JSON value can be passed where a body is wanted.
    CadraJsonText(const CadraJson& value) : text_(std::make_shared<const std::string>(value.dump())) {}
    // Text the caller vouches is one compact JSON value (as CadraJson::dump writes it).
    static CadraJsonText fromText(std::string text) {
        CadraJsonText out;
        out.text_ = std::make_shared<const std::string>(std::move(text));
        return out;
    }
    const std::string& text() const { return *text_; }
    // The value read back (for tests and logs; the hot paths never parse).
    CadraJson value() const { return CadraJson::parse(*text_); }

private:
    CadraJsonText() = default;
    std::shared_ptr<const std::string> text_;
};

} // namespace quirn
