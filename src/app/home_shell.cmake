# The home shell, its routing table, the app mode and the performance strip. Kept in its own file
# so that the shell's sources and its link to the desk's windows stay apart from start-up's list.
target_sources(quirn_app PRIVATE home_shell.h home_shell.cpp window_routes.h window_routes.cpp app_mode.h
  app_mode.cpp perf_strip.h perf_strip.cpp quit_guard.h quit_guard.cpp login_entry.h login_entry.cpp
  lesson_experiments.h lesson_experiments.cpp)
target_link_libraries(quirn_app PUBLIC quirn_desk quirn_desk_reading quirn_desk_lesson quirn_desk_planning quirn_desk_exam quirn_desk_coach quirn_sync_views quirn_tutor_views quirn_account quirn_desk_components quirn_experiments quirn_machines quirn_lab quirn_export quirn_notebook quirn_capture quirn_chat quirn_state quirn_log QCoro6::Core)
# The canvas's handwriting-reading controls (the evaluation's prompt bar, the overlay's switch).
target_sources(quirn_app PRIVATE recognition_chrome.h recognition_chrome.cpp)
