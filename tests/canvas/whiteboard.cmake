# The tutor's board overlay, offscreen.
quirn_test(NAME whiteboard_overlay_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/whiteboard_overlay_test.cpp DEPS quirn_canvas)
