/*
 * Finds a form's control by name and scales table rectangles to a given DPI.
 */
#include "app/Forms.h"

namespace forms {

const Control& ControlNamed(const Form& form, std::string_view name) {
  for (const Control* control : form.controls)
    if (name == control->name) return *control;
  return *form.controls.front();
}

// At 144 DPI a length of 1 gives 2, because 1.5 rounds up.
Rect Scaled(const Rect& rect, int32_t dpi) {
  return {Scaled(rect.left, dpi), Scaled(rect.top, dpi), Scaled(rect.width, dpi),
          Scaled(rect.height, dpi)};
}

}  // namespace forms
