// The free wrappers of every native operation, in one translation unit so that the call surface
// (bridge/native_core_api.h) is compiled once. Declarations are in the per-module headers.
#include "bridge/api/auth_api.h"
#include "bridge/api/brio_api.h"
#include "bridge/api/core_api.h"
#include "bridge/api/crypto_api.h"
#include "bridge/api/curriculum_api.h"
#include "bridge/api/device_api.h"
#include "bridge/api/gemma_api.h"
#include "bridge/api/genink_api.h"
#include "bridge/api/inkroute_api.h"
#include "bridge/api/inkscript_api.h"
#include "bridge/api/inkvision_api.h"
#include "bridge/api/inkwrite_api.h"
#include "bridge/api/library_api.h"
#include "bridge/api/models_api.h"
#include "bridge/api/photo_vector_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/api/stroke_api.h"
#include "bridge/api/wake_api.h"
#include "bridge/native_core_api.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace quirn::native {

namespace {
// The one NativeCore's call surface; throws the not-initialised state error before init.
NativeCoreApi& api() {
    // The instance is looked up on each call and not kept, so a NativeCore put in place with
    // NativeCore::install serves the very next wrapper call. Apart from openUrlInBrowser the
    // wrappers are not coroutines, so the state error is thrown at the call itself, before there
    // is a task to await.
    return NativeCore::instance().api();
}
// The web API address held by the same NativeCore. In a call such as
// api().authFetchChallenge(endpoint()) the object expression is evaluated before the arguments, so
// before init the state error is thrown first and the address is not read.
const QString& endpoint() {
    return NativeCore::instance().webApiEndpoint();
}
} // namespace

// --- auth ------------------------------------------------------------------------------
QCoro::Task<AuthResultDto> authAnon(const QString& challenge, const QString& suggestedName, quint64 nonce,
                                    const QString& suggestedUid) {
    // The call order is challenge, name, nonce, uid; the order passed on is endpoint, uid, name,
    // challenge, nonce. Four of the five are strings, so the compiler does not notice when two of
    // them change places.
    return api().authAnon(endpoint(), suggestedUid, suggestedName, challenge, nonce);
}

// The token operations come in two sets, with and without "Cadra" in the name, each with its own
// load, save and clear. Both sets work on plain QString, so using one in place of the other still
// compiles.
void authClearCadraToken() {
    return api().authClearCadraToken();
}

void authClearToken() {
    return api().authClearToken();
}

// Returns its result directly instead of through a task and takes no endpoint. The caller has to
// handle an empty optional.
std::optional<UserInfoDto> authDecodeJwt(const QString& sessionToken) {
    return api().authDecodeJwt(sessionToken);
}

QCoro::Task<ChallengeDto> authFetchChallenge() {
    return api().authFetchChallenge(endpoint());
}

// A missing currentToken stays an empty optional on the way through; it is not turned into an
// empty string.
QCoro::Task<AuthResultDto> authGoogle(const std::optional<QString>& currentToken, const OpenUrlCallback& openUrl) {
    return api().authGoogle(endpoint(), currentToken, openUrl);
}

QCoro::Task<QString> authGoogleFreshIdToken() {
    return api().authGoogleFreshIdToken();
}

std::optional<QString> authLoadCadraToken() {
    return api().authLoadCadraToken();
}

std::optional<QString> authLoadToken() {
    return api().authLoadToken();
}

void authSaveCadraToken(const QString& learningServiceToken) {
    return api().authSaveCadraToken(learningServiceToken);
}

void authSaveToken(const QString& sessionToken) {
    return api().authSaveToken(sessionToken);
}

void authSetDataDir(const QString& dataFolder) {
    return api().authSetDataDir(dataFolder);
}

// Swaps the two arguments. It takes the challenge text and yields a quint64, the types authAnon
// takes for its challenge and nonce.
QCoro::Task<quint64> authSolvePow(quint64 bits, const QString& challenge) {
    return api().authSolvePow(challenge, bits);
}

// The one wrapper that does its own work: it uses neither api() nor endpoint(), so it also works
// before init. The URL is taken by value, so the coroutine owns its copy and does not depend on
// the caller's string.
QCoro::Task<void> openUrlInBrowser(QString url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // Strict mode refuses malformed text instead of repairing it. The scheme is tested separately
    // because a relative reference is a valid QUrl: "example.org/page" parses as a bare path with
    // an empty scheme and is refused here.
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        throw NativeError(NativeError::Kind::Argument, QStringLiteral("not a URL: %1").arg(url));
    // A true result only means that the desktop accepted the request, not that the page was
    // loaded.
    if (!QDesktopServices::openUrl(parsed))
        throw NativeError(NativeError::Kind::Argument, QStringLiteral("no browser could be started"));
    // This makes the function a coroutine, so both errors above are stored in the task and reach
    // the caller when it awaits, not at the call.
    co_return;
}

// --- brio ------------------------------------------------------------------------------
void brioCloseMic() {
    return api().brioCloseMic();
}

// Connects to the server the caller names and not to endpoint(). Server, voice and language are
// three strings in a row, so their order at the call site has to be checked by eye.
void brioConnect(const QString& server, const QString& voice, const QString& language,
                 const std::optional<QString>& token, bool greet) {
    return api().brioConnect(server, voice, language, token, greet);
}

void brioDisconnect() {
    return api().brioDisconnect();
}

void brioInit() {
    return api().brioInit();
}

void brioOpenMic() {
    return api().brioOpenMic();
}

// One call gives at most one event and returns directly, so a caller that wants to empty a queue
// has to call again until the optional is empty.
std::optional<BrioEventDto> brioPollEvent() {
    return api().brioPollEvent();
}

void brioSendAudioChunk(const QByteArray& pcm16Chunk) {
    return api().brioSendAudioChunk(pcm16Chunk);
}

void brioSendContext(const QByteArray& packet) {
    return api().brioSendContext(packet);
}

// Takes a plain string just as brioSendText does; only the operation called tells the two apart,
// so a mix-up at the call site compiles.
void brioSendControl(const QString& message) {
    return api().brioSendControl(message);
}

void brioSendText(const QString& text) {
    return api().brioSendText(text);
}

QString brioTakeShaping(quint32 step) {
    return api().brioTakeShaping(step);
}

// --- core ------------------------------------------------------------------------------
QCoro::Task<void> coreInit() {
    // NativeCore::init awaits the same operation as its last step. This wrapper cannot stand in
    // for init, because api() throws until init has created the call surface.
    return api().coreInit();
}

// --- crypto ----------------------------------------------------------------------------
QCoro::Task<QByteArray> cryptoDecrypt(const QByteArray& ciphertext, const QByteArray& key) {
    // Swaps its arguments: callers give the ciphertext first, the operation takes the key first.
    // Both are QByteArray, so a wrong order shows only at run time.
    return api().cryptoDecrypt(key, ciphertext);
}

QCoro::Task<DeviceKeyPairDto> cryptoDeviceKeypair() {
    return api().cryptoDeviceKeypair();
}

QCoro::Task<DeviceKeyPairDto> cryptoDeviceKeypairFromSecret(const QByteArray& secret) {
    return api().cryptoDeviceKeypairFromSecret(secret);
}

// Here the key already comes first on both sides, unlike cryptoDecrypt, whose callers pass it
// second. Keep the difference in mind when changing code that calls both.
QCoro::Task<QByteArray> cryptoEncrypt(const QByteArray& key, const QByteArray& plaintext) {
    return api().cryptoEncrypt(key, plaintext);
}

QCoro::Task<QString> cryptoFingerprint(const QByteArray& publicKey) {
    return api().cryptoFingerprint(publicKey);
}

QCoro::Task<QByteArray> cryptoGenerateKey() {
    return api().cryptoGenerateKey();
}

// Callers give the data first and the key second; the operation takes them the other way round.
QCoro::Task<QByteArray> cryptoSealTo(const QByteArray& plaintext, const QByteArray& publicKey) {
    return api().cryptoSealTo(publicKey, plaintext);
}

// Swapped in the same way as cryptoSealTo: the secret is passed on ahead of the sealed bytes.
QCoro::Task<QByteArray> cryptoUnseal(const QByteArray& sealed, const QByteArray& secret) {
    return api().cryptoUnseal(secret, sealed);
}

QCoro::Task<QByteArray> cryptoSealFrom(const QByteArray& plaintext, const QByteArray& recipientPublicKey,
                                       const QByteArray& ownSecret) {
    // The first and last arguments change places and the middle one stays: plaintext, recipient
    // key, own secret become own secret, recipient key, plaintext. All three are QByteArray, so
    // the types do not guard the order.
    return api().cryptoSealFrom(ownSecret, recipientPublicKey, plaintext);
}

QCoro::Task<QByteArray> cryptoOpenFrom(const QByteArray& sealed, const QByteArray& senderPublicKey,
                                       const QByteArray& ownSecret) {
    // Mirrors cryptoSealFrom: the own secret moves to the front and the data to the end, while the
    // other side's public key stays in the middle.
    return api().cryptoOpenFrom(ownSecret, senderPublicKey, sealed);
}

// --- curriculum ------------------------------------------------------------------------
QCoro::Task<CurriculumResultDto> brioBuildCurriculum(const std::optional<QByteArray>& fileBytes,
                                                     const std::optional<QString>& mimeType, const QString& goalName,
                                                     const QString& sourceText) {
    // The optional file bytes and MIME type come first at the call but last in the operation, with
    // the bytes at the very end. Both may be empty, and they are passed on independently of each
    // other.
    return api().brioBuildCurriculum(endpoint(), goalName, sourceText, mimeType, fileBytes);
}

QCoro::Task<CurriculumResultDto> brioRefineCurriculum(quint64 courseId, const QString& instruction) {
    // Adds the endpoint in front, as brioBuildCurriculum does; the course is named by its number
    // alone.
    return api().brioRefineCurriculum(endpoint(), courseId, instruction);
}

// --- device ----------------------------------------------------------------------------
QCoro::Task<std::optional<QString>> deviceMac() {
    return api().deviceMac();
}

// --- gemma -----------------------------------------------------------------------------
QCoro::Task<QString> gemmaComplete(const QString& prompt) {
    // The second argument is fixed at 8 for every caller of this wrapper; a caller that needs
    // another value needs a new parameter here.
    return api().gemmaComplete(prompt, 8u);
}

QCoro::Task<void> gemmaLoad(const QString& modelFolder) {
    return api().gemmaLoad(modelFolder);
}

// --- genink ----------------------------------------------------------------------------
QCoro::Task<void> geninkLoad(const QString& modelFolder) {
    return api().geninkLoad(modelFolder);
}

QCoro::Task<QList<GhostStroke>> geninkStrokes(const QString& word) {
    // The language tag "en" and the value 0.6 are fixed here, so the word is all a caller can
    // vary.
    return api().geninkStrokes(word, QStringLiteral("en"), 0.6);
}

// --- inkroute --------------------------------------------------------------------------
QCoro::Task<QList<double>> inkrouteClassify(const QList<InkPoint>& points, const QList<quint32>& counts) {
    return api().inkrouteClassify(points, counts);
}

QCoro::Task<bool> inkrouteIsLoaded() {
    return api().inkrouteIsLoaded();
}

QCoro::Task<void> inkrouteLoad(const QByteArray& modelBytes, quint32 value2) {
    return api().inkrouteLoad(modelBytes, value2);
}

// --- inkscript -------------------------------------------------------------------------
QCoro::Task<ScriptGuess> inkscriptClassify(const QList<InkPoint>& points, const QList<quint32>& counts) {
    return api().inkscriptClassify(points, counts);
}

QCoro::Task<bool> inkscriptIsLoaded() {
    return api().inkscriptIsLoaded();
}

QCoro::Task<void> inkscriptLoad(const QString& modelFile) {
    return api().inkscriptLoad(modelFile);
}

// --- inkvision -------------------------------------------------------------------------
QCoro::Task<void> inkvisionLoad(const QString& modelFolder, const InkScript& script) {
    return api().inkvisionLoad(modelFolder, script);
}

// Gives an optional string where inkroute and inkscript offer a plain loaded flag, so one call
// tells both whether there is a script and which.
QCoro::Task<std::optional<QString>> inkvisionLoadedScript() {
    return api().inkvisionLoadedScript();
}

QCoro::Task<InkVisionReading> inkvisionRead(const QList<InkPoint>& points, const QList<quint32>& counts) {
    return api().inkvisionRead(points, counts);
}

// --- inkwrite --------------------------------------------------------------------------
QCoro::Task<void> inkwriteLoad(const QByteArray& model, const QString& charset, const QString& charLm) {
    // charset and charLm are both strings and keep their order; exchanging them at the call site
    // would compile.
    return api().inkwriteLoad(model, charset, charLm);
}

QCoro::Task<Recognition> inkwriteRecognize(const QList<InkPoint>& points, const QList<quint32>& counts) {
    return api().inkwriteRecognize(points, counts);
}

// --- library ---------------------------------------------------------------------------
QCoro::Task<NotebookMetaDto> libraryCreate(const QString& name, quint32 colour, const QString& subject) {
    return api().libraryCreate(name, colour, subject);
}

QCoro::Task<void> libraryDelete(const QString& id) {
    return api().libraryDelete(id);
}

QCoro::Task<NotebookMetaDto> libraryDuplicate(const QString& id) {
    return api().libraryDuplicate(id);
}

QCoro::Task<QList<NotebookMetaDto>> libraryList() {
    return api().libraryList();
}

QCoro::Task<void> libraryMarkOpened(const QString& id) {
    return api().libraryMarkOpened(id);
}

// Yields the same list type as libraryList, so code that shows a notebook list can take the result
// of either.
QCoro::Task<QList<NotebookMetaDto>> libraryOpen(const QString& libraryFolder) {
    return api().libraryOpen(libraryFolder);
}

QCoro::Task<void> libraryRename(const QString& id, const QString& newName) {
    return api().libraryRename(id, newName);
}

QCoro::Task<void> librarySetColor(const QString& id, quint32 colour) {
    return api().librarySetColor(id, colour);
}

// --- models ----------------------------------------------------------------------------
QCoro::Task<quint64> modelsApproxBytes(const QString& version) {
    return api().modelsApproxBytes(version);
}

QCoro::Task<QString> modelsBaseUrl(const QString& version) {
    return api().modelsBaseUrl(version);
}

QCoro::Task<void> modelsClear(const QString& folder, const QString& version) {
    return api().modelsClear(folder, version);
}

QCoro::Task<void> modelsFetchFile(const QString& baseUrl, const QString& folder, const QString& fileName,
                                  const QString& version) {
    // The base URL moves from the first place to the last and the other three move up one: (url,
    // folder, file, version) becomes (folder, file, version, url). All four are strings, so the
    // types give no warning.
    return api().modelsFetchFile(folder, fileName, version, baseUrl);
}

QCoro::Task<QList<QString>> modelsMissing(const QString& folder, const QString& version) {
    return api().modelsMissing(folder, version);
}

// --- photo_vector ----------------------------------------------------------------------
QCoro::Task<PvCaptureDto> pvCapture(const QByteArray& jpeg) {
    return api().pvCapture(jpeg);
}

QCoro::Task<void> pvInit(const QString& modelPath) {
    // Fixes the two numbers after the path at 768 and 1024, in that order; callers choose only the
    // model path.
    return api().pvInit(modelPath, 768.0, 1024.0);
}

QCoro::Task<void> pvReset() {
    return api().pvReset();
}

QCoro::Task<QByteArray> pvWarpJpeg(const QByteArray& jpeg, const QList<double>& corners, quint32 width, quint32 height,
                                   quint32 quarterTurns) {
    // Width, height and quarterTurns are three quint32 values in a row, passed on in the order
    // given.
    return api().pvWarpJpeg(jpeg, corners, width, height, quarterTurns);
}

// --- storage ---------------------------------------------------------------------------
QCoro::Task<quint32> storageAddPage(double now, const QString& device) {
    // The time comes from the caller here and in the other storage wrappers that take `now`; none
    // of them reads a clock, so a test can pass fixed times.
    return api().storageAddPage(now, device);
}

QCoro::Task<void> storageCheckpoint() {
    return api().storageCheckpoint();
}

QCoro::Task<void> storageClearRecognitions(quint32 page) {
    return api().storageClearRecognitions(page);
}

// Returns void rather than a task, so there is nothing to await, unlike storageCheckpoint and
// storageOpen.
void storageClose() {
    return api().storageClose();
}

QCoro::Task<void> storageDeleteBoardSession(quint32 sessionId, double now, const QString& device) {
    return api().storageDeleteBoardSession(sessionId, now, device);
}

QCoro::Task<quint32> storageDeletePage(quint32 page, double now, const QString& device) {
    return api().storageDeletePage(page, now, device);
}

QCoro::Task<void> storageDeleteStroke(quint32 strokeId, double now, const QString& device) {
    return api().storageDeleteStroke(strokeId, now, device);
}

QCoro::Task<QList<BoardSessionDto>> storageLoadBoardSessions(quint32 page) {
    return api().storageLoadBoardSessions(page);
}

QCoro::Task<std::optional<QString>> storageLoadFilumScript(quint32 page) {
    return api().storageLoadFilumScript(page);
}

QCoro::Task<std::optional<PageRecognitionsDto>> storageLoadRecognitions(quint32 page) {
    return api().storageLoadRecognitions(page);
}

QCoro::Task<QList<ScriptDto>> storageLoadScripts(quint32 page) {
    return api().storageLoadScripts(page);
}

QCoro::Task<QList<RawStrokeDto>> storageLoadStrokes(quint32 page) {
    return api().storageLoadStrokes(page);
}

QCoro::Task<MergedDocumentDto> storageMergeSnapshots(const QByteArray& local, const QByteArray& remote, double now,
                                                     const QString& device) {
    // local and remote have the same type and keep their order, so a caller that exchanges them
    // gets no compile error.
    return api().storageMergeSnapshots(local, remote, now, device);
}

// Both page numbers are quint32: from comes first, then to.
QCoro::Task<quint32> storageMovePage(quint32 from, quint32 to) {
    return api().storageMovePage(from, to);
}

QCoro::Task<quint32> storageOpen(const QString& documentPath) {
    return api().storageOpen(documentPath);
}

QCoro::Task<QList<PendingDecisionDto>> storagePendingPageDecisions() {
    return api().storagePendingPageDecisions();
}

QCoro::Task<void> storageResolvePageDecision(const QString& pageId, bool keep, double now, const QString& device) {
    return api().storageResolvePageDecision(pageId, keep, now, device);
}

// Takes a page number, while storageUpdateBoardSession and storageDeleteBoardSession take a
// session id in the same first place. Both are quint32, so passing the wrong one compiles.
QCoro::Task<qint32> storageSaveBoardSession(quint32 page, const QString& json, double now, const QString& device) {
    return api().storageSaveBoardSession(page, json, now, device);
}

QCoro::Task<void> storageSaveFilumScript(quint32 page, const QString& text) {
    return api().storageSaveFilumScript(page, text);
}

QCoro::Task<void> storageSaveRecognitions(quint32 page, const QString& modelVersion, const QList<RecognitionDto>& rows,
                                          double now) {
    // The time is the last argument here; unlike storageSaveStroke, this operation takes no
    // device.
    return api().storageSaveRecognitions(page, modelVersion, rows, now);
}

QCoro::Task<qint32> storageSaveStroke(quint32 page, const RawStrokeDto& stroke, double now, const QString& device) {
    return api().storageSaveStroke(page, stroke, now, device);
}

QCoro::Task<QList<quint32>> storageInsertStroke(quint32 page, const RawStrokeDto& stroke, quint32 beforeId, double now,
                                                const QString& device) {
    // beforeId sits between the stroke and the time. It has the same type as page, so the two must
    // not be confused. The result is a list of numbers, not the single one storageSaveStroke
    // gives.
    return api().storageInsertStroke(page, stroke, beforeId, now, device);
}

QCoro::Task<void> storageSetScriptBytecode(quint32 scriptId, const QByteArray& bytecode, double now) {
    // The last argument is a fixed label. It stands where storageSaveStroke and similar calls pass
    // the caller's device, so callers cannot supply a device here.
    return api().storageSetScriptBytecode(scriptId, bytecode, now, QStringLiteral("quirn authoring"));
}

QCoro::Task<void> storageTouchPage(quint32 page, double now, const QString& device) {
    return api().storageTouchPage(page, now, device);
}

QCoro::Task<void> storageUpdateBoardSession(quint32 sessionId, const QString& json, double now, const QString& device) {
    return api().storageUpdateBoardSession(sessionId, json, now, device);
}

// --- stroke ----------------------------------------------------------------------------
QList<StrokePoint> processStroke(const QList<RawPoint>& points, double maxRadius, double minRadius) {
    // Puts the minimum ahead of the maximum: processStroke(points, 5.0, 1.0) passes on 1.0 and
    // then 5.0. Both are double, so losing this swap would go unnoticed by the compiler.
    return api().processStroke(points, minRadius, maxRadius);
}

StrokeTail processStrokeMore(quint64 stroke, quint32 sent, const QList<RawPoint>& more, double maxRadius,
                             double minRadius) {
    // Swaps the radii as processStroke does. A new stroke starts with stroke 0 and sent 0; if that
    // call carried 10 samples, the next one passes the number it gave, sent 10 and only the
    // samples from index 10 on.
    return api().processStrokeMore(stroke, sent, more, minRadius, maxRadius);
}

// --- wake ------------------------------------------------------------------------------
QCoro::Task<WakeCounters> wakeCounters() {
    return api().wakeCounters();
}

// Yields a WakeConfig, the type wakeLoad takes, so a caller can start from the defaults and change
// single fields before loading.
QCoro::Task<WakeConfig> wakeDefaultConfig() {
    return api().wakeDefaultConfig();
}

// The two model stages are both QByteArray and must be given in stage order; the types do not tell
// them apart.
QCoro::Task<void> wakeLoad(const QByteArray& stage1, const QByteArray& stage2, const WakeConfig& settings) {
    return api().wakeLoad(stage1, stage2, settings);
}

QCoro::Task<QList<WakeTrigger>> wakePush(const QList<double>& samples) {
    return api().wakePush(samples);
}

QCoro::Task<void> wakeReset() {
    return api().wakeReset();
}

QCoro::Task<void> wakeSetTrace(bool on) {
    return api().wakeSetTrace(on);
}

QCoro::Task<QList<double>> wakeTakeTrace() {
    return api().wakeTakeTrace();
}

QCoro::Task<void> wakeUnload() {
    return api().wakeUnload();
}

} // namespace quirn::native
