# The home shell, its routing table, the app mode and the quit guard; one case opens notebooks in
# the real store, and one asks the simulated tutor.
quirn_test(NAME home_shell_tests
  SOURCES home_shell_test.cpp quit_guard_test.cpp todos_window_test.cpp preferences_window_test.cpp
    onboarding_window_test.cpp notifications_window_test.cpp window_routes_test.cpp lesson_experiments_test.cpp
  DEPS quirn_app quirn_state quirn_desk quirn_bridge quirn_bridge_api quirn_fake_services quirn_sim_tutor_lib quirn_log
    QCoro6::Core)
add_dependencies(home_shell_tests quirn_core quirn_assets)
if(TARGET quirn_wren_bundles)
  add_dependencies(home_shell_tests quirn_wren_bundles)
endif()
target_compile_definitions(home_shell_tests PRIVATE QUIRN_WBC_SAMPLES="${QUIRN_WBC_SAMPLES_DIR}")
