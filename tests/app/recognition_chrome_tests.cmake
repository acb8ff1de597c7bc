# The canvas's handwriting-reading controls in the real home shell (real store), and pages written
# through the canvas in a traced hand and read by the whole pipeline.
quirn_test(NAME recognition_chrome_tests
  SOURCES recognition_chrome_test.cpp page_reading_test.cpp
  DEPS quirn_app quirn_state quirn_desk quirn_bridge quirn_bridge_api quirn_fake_services quirn_log QCoro6::Core
    quirn_student_hand)
add_dependencies(recognition_chrome_tests quirn_core quirn_assets)
