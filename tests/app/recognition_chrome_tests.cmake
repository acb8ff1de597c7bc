# The canvas's handwriting-reading controls in the real home shell (real store).
quirn_test(NAME recognition_chrome_tests
  SOURCES recognition_chrome_test.cpp
  DEPS quirn_app quirn_state quirn_desk quirn_bridge quirn_bridge_api quirn_fake_services quirn_log QCoro6::Core)
add_dependencies(recognition_chrome_tests quirn_core)
