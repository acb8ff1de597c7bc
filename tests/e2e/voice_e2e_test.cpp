// The tutor's voice and ears in the real quirn_app, on a sound server of the check's own: the
// greeting Brio speaks (espeak-ng, through the app's playback) is recorded from the sound output and
// its words are recognised back (PocketSphinx, with a language model of the tutor's script); the student then says
// "give me a quiz please" into the microphone, the simulated tutor hears the words (PocketSphinx) and its quick check
// comes as the prompt card.
#include "e2e_support.h"
#include "recogniser.h"
#include "sound_server.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/snapshot.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace quirn::e2e;

std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            word += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            out.insert(word);
            word.clear();
        }
    }
    return out;
}

// Every text of the simulated tutor's script: what the tutor may say, for a recogniser that knows
// its words.
std::vector<std::string> tutorTexts() {
    std::ifstream in(QUIRN_SIM_TUTOR_SCRIPT);
    const nlohmann::json script = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> out;
    std::vector<nlohmann::json> todo = {script};
    while (!todo.empty()) {
        const nlohmann::json j = todo.back();
        todo.pop_back();
        if (j.is_string()) out.push_back(j.get<std::string>());
        if (j.is_array() || j.is_object())
            for (const auto& v : j) todo.push_back(v);
    }
    return out;
}

TEST(VoiceEndToEnd, TheGreetingIsHeardAndASpokenQuizBringsTheQuickCheck) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(quirn::voices::Recogniser::modelInstalled()) << "pocketsphinx-en-us is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    SoundServer sound;
    ASSERT_TRUE(sound.start(dirs.home())) << sound.log().toStdString();

    QProcess tutor;
    tutor.setProcessChannelMode(QProcess::MergedChannels);
    tutor.start(QString::fromUtf8(QUIRN_SIM_TUTOR_EXE), {"--port", "0", "--log"});
    ASSERT_TRUE(tutor.waitForStarted(5000));
    QString tutorLog;
    auto readTutor = [&] {
        tutor.waitForReadyRead(20);
        tutorLog += QString::fromUtf8(tutor.readAll());
        return tutorLog;
    };
    const QRegularExpression listening(R"(listening on (brio://\S+))");
    ASSERT_TRUE(pollUntil(5000, [&] { return listening.match(readTutor()).hasMatch(); }));
    quirn::test::FakeWebApi api;
    qputenv("QUIRN_TUTOR_URL", listening.match(tutorLog).captured(1).toUtf8());
    qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api.endpoint()));
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage shell;
        ASSERT_TRUE(startShell(app, shell)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shell)) << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("[Brio] event poller started", 5000)) << app.console().toStdString();
        const int W = shell.width(), H = shell.height();
        ASSERT_TRUE(click(screen, app, QPoint(W - 100, H - 58))); // the toolkit's tutor button
        settledShot(app);

        // "Talk to Brio" connects with a greeting; what the app plays is recorded meanwhile.
        ASSERT_TRUE(sound.startRecording());
        ASSERT_TRUE(click(screen, app, QPoint(W - 22 - 111 - 10 - 19, H - 22 - 19)));
        ASSERT_TRUE(app.consoleContains("[BrioAudio] clip tts len=", 25000)) << app.console().toStdString();
        const std::vector<int16_t> played = sound.takeRecording();
        ASSERT_GT(played.size(), 16000u) << "nothing reached the sound output";
        // espeak-ng's voice is heard back by a recogniser that knows the tutor's words.
        const std::string heard = quirn::voices::Recogniser(tutorTexts()).transcribe(played);
        const std::string greeting = "Hi, I'm Brio! What shall we work on today?";
        const std::set<std::string> said = wordsOf(greeting), back = wordsOf(heard);
        int matched = 0;
        for (const std::string& w : said) matched += back.count(w) ? 1 : 0;
        EXPECT_GE(matched * 2, int(said.size())) << "the greeting was heard as \"" << heard << "\"";
        std::cerr << "the greeting was heard back as \"" << heard << "\"\n";

        // "Unmute" opens the student's turn; the student asks for a quiz aloud.
        ASSERT_TRUE(click(screen, app, QPoint(W - 22 - 111 - 10 - 19, H - 22 - 19 - 38 - 8)));
        ASSERT_TRUE(pollUntil(15000, [&] { return readTutor().contains("got mic_open"); }))
            << tutorLog.toStdString() << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("[BrioAudio] stream open", 10000)) << app.console().toStdString();
        const QImage asked = settledShot(app);
        speakOneTurn(sound, app, "give me a quiz please");
        ASSERT_TRUE(pollUntil(20000, [&] { return readTutor().contains("heard \""); }))
            << tutorLog.toStdString() << app.console().toStdString();
        const QRegularExpression heardLine("heard \"([^\"]*)\"");
        const QString words = heardLine.match(tutorLog).captured(1);
        EXPECT_TRUE(words.contains("quiz")) << "the tutor heard \"" << words.toStdString() << "\"";
        // The quick check: "Here's one for you." is spoken, then the card grows above the panel.
        const int columnRight = W - 22 - 111 - 10 - 38 - 10;
        const QRect column(columnRight - 400, 0, 400, H - 22);
        ASSERT_TRUE(pollUntil(25000,
                              [&] {
                                  app.process().waitForReadyRead(20);
                                  app.console();
                                  return changedBox(asked, app.grab(), column, 40).height() > 150;
                              }))
            << "no quick check came\n"
            << tutorLog.toStdString() << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), "e2e_voice_quick_check");
        app.close();
    }
    tutor.terminate();
    tutor.waitForFinished(3000);
    qunsetenv("QUIRN_TUTOR_URL");
    qunsetenv("QUIRN_WEB_API");
}

} // namespace
