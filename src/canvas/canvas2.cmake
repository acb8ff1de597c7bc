# The canvas's keys, zoom slice, lasso selection and flag opening, and the views on
# top of them (lasso, selection bar, side rails, add-flag dialog, slide-away dock, zoom writing window), added to the canvas
# library.
target_sources(quirn_canvas PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/canvas_keys.cpp ${CMAKE_CURRENT_LIST_DIR}/zoom_slice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lasso.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flag_targets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas_tools.cpp ${CMAKE_CURRENT_LIST_DIR}/canvas_rails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slide_away_dock.cpp ${CMAKE_CURRENT_LIST_DIR}/zoom_window.cpp)
