// build/bin/quirn_fake_lm: the language-model stand-in for a person trying the whiteboard lab.
// Prints its base address; point QUIRN_LM_URL at it and set any GEMINI_API_KEY.
#include "support/fake_lm_service/fake_lm_service.h"

#include <cstdio>
#include <thread>

int main() {
    quirn::test::FakeLmService lm;
    // Names an option for a prompt and, as a reply, asks the tutor to go on.
    lm.setReply(quirn::test::FakeLmService::answer("Option 1, please. Could you carry on?"));
    std::printf("QUIRN_LM_URL=%s\n", lm.baseUrl().c_str());
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
