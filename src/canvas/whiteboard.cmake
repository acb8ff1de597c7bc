# The tutor's whiteboard overlay beside or over the page, on the whiteboard model.
target_sources(quirn_canvas PRIVATE ${CMAKE_CURRENT_LIST_DIR}/whiteboard_overlay.cpp)
target_link_libraries(quirn_canvas PUBLIC quirn_whiteboard)
