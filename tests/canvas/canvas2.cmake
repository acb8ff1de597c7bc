# Keys, zoom slice, lasso, page renumbering and flag opening, and the views over them: the lasso
# overlay, selection bar, tool flash, Escape, side rails and add-flag dialog.
quirn_test(NAME canvas_chrome_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys_zoom_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lasso_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_remap_flags_test.cpp ${CMAKE_CURRENT_LIST_DIR}/canvas_tools_test.cpp
  DEPS quirn_canvas)
