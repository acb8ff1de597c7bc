# The tutor's whiteboard overlay beside or over the page, on the whiteboard model.
target_sources(quirn_canvas PRIVATE ${CMAKE_CURRENT_LIST_DIR}/whiteboard_overlay.cpp)
target_link_libraries(quirn_canvas PUBLIC quirn_whiteboard)
# The board bound to the application state (every page that shows it), and on the canvas page with
# the "Taught" rail.
target_sources(quirn_canvas PRIVATE ${CMAKE_CURRENT_LIST_DIR}/canvas_whiteboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_whiteboard.cpp)
target_link_libraries(quirn_canvas PUBLIC quirn_state)
