# The tutor's board overlay, offscreen.
quirn_test(NAME whiteboard_overlay_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/whiteboard_overlay_test.cpp DEPS quirn_canvas)
# The side rails' "Taught" tab and the toolkit's tutor button, offscreen.
quirn_test(NAME taught_rail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/taught_rail_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tutor_button_test.cpp DEPS quirn_canvas)
