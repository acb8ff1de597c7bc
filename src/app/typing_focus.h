#pragma once
// Whether the student is typing into a text field, so that single-key shortcuts leave the letter
// to the field.

namespace quirn {

// True when the widget with the keyboard focus, or one of its ancestors, is an editable text
// field (line edit, text edit, spin box, editable combo box); read-only fields do not count.
// False with no focus.
bool typingInTextField();

} // namespace quirn
