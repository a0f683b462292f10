#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "lighting/key_button_map.h"
#include "lighting/report_rate.h"
#include "shell/companion.h"
#include "shell/single_instance.h"
#include "skin/skin_layout.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/main/about_dlg.h"
#include "ui/main/main_skin_tables.h"
#include "ui/main/qt_prompter.h"
#include "ui/skin/placement.h"

namespace hx1::ui {

using namespace main_skin;

COrvaneDlg::COrvaneDlg(AppContext& context, std::optional<VendorEntryTable> entries,
                       QWidget* parent)
    : CBaseDialog(QString::fromStdString(context.program.mainSkinFile().string()),
                  QString::fromStdString(context.program.skinFolder().string()), parent),
      m_context(context), m_givenEntries(entries)
{
    if (context.prompter) {
        m_prompter = context.prompter;
    } else {
        auto own = std::make_unique<QtPrompter>();
        m_qtPrompter = own.get();
        m_ownPrompter = std::move(own);
        m_prompter = m_ownPrompter.get();
    }
    if (context.urlOpener) {
        m_opener = context.urlOpener;
    } else {
        // The opener's late failure report dies with the window.
        m_ownOpener = std::make_unique<DesktopUrlOpener>(
            this, [this](const std::string& url) { tellOpenFailed(url); });
        m_opener = m_ownOpener.get();
    }
    m_texts = std::make_unique<LanguageFiles>(context.program.programFolder(), context.registry);
    m_events = std::make_unique<SharedEventSet>(context.sharedEventPrefix);
    setWindowIcon(
        PngIcon(Q((context.program.programFolder() / "Icons" / "tray_128.png").string())));

    m_channel = new WindowChannel(*this, *this);
    m_keys = new WindowKeys(*this);
    m_keyView = new KeyButtonView(*this);
    m_panelView = new LightingPanelView(*this);
    m_trayMenus = new TrayMenus(*this);
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, &COrvaneDlg::releaseHiddenPictures);
    m_cutTimer.setSingleShot(true);
    connect(&m_cutTimer, &QTimer::timeout, this, &COrvaneDlg::cutShownPictures);
    m_surfaces.setDecodedHook([this] { m_cutTimer.start(m_context.pictureCutMs); });
    setBackgroundOnDemand(true);

    const std::filesystem::path profileSkin = context.program.profileSkinFile();
    m_profileDlg = new COrvane_DlgProfile(Q(profileSkin.string()),
                                          Q(profileSkin.parent_path().string()), this);
    connect(this, &COrvaneDlg::busyChanged, m_profileDlg, &COrvane_DlgProfile::setDeviceBusy);
}

COrvaneDlg::~COrvaneDlg()
{
    // Questions of the session's threads get their default answers at once.
    if (m_qtPrompter)
        m_qtPrompter->shutDown();
    m_closing = true;
    m_panelView->stopTimers();
    m_releaseTimer.stop();
    m_cutTimer.stop();
    m_surfaces.setDecodedHook(nullptr);
    qApp->removeEventFilter(m_keys);
    // Hiding the dialog in its base destructor takes the focus from the colour set's name;
    // the rename it would commit must not reach the lighting objects gone by then.
    if (QComboBox* sets = m_panelView->colourSetList(); sets && sets->lineEdit())
        disconnect(sets->lineEdit(), nullptr, m_panelView, nullptr);
    // Lighting changes still queued go out while the keyboard answers; the session's
    // threads end before the window they report to.
    if (m_session) {
        m_session->shutDown(m_context.exitWriteBudget);
        m_session.reset();
    }
    // For measurements: whether the lighting preview really ran while the program was sampled.
    if (std::getenv("HX1_REPORT_READY"))
        std::fprintf(stderr, "preview-frames %d\n", m_panelView->previewTicks());
}

bool COrvaneDlg::initialise()
{
    m_windowReady = false;
    if (!bindKeyboard())
        return false;
    if (!prepareSkin())
        return false;
    if (m_context.controlsAtStart)
        buildControls();
    // No taskbar entry while hidden; other instances reach the window through the socket.
    setWindowFlag(Qt::Tool, true);
    setWindowTitle(Q(m_texts->text("MAIN_CAPTION")));
    m_events->create();
    postMessage(window_message::Init, window_tag::Init);
    sendMessage(window_message::Lang, window_tag::Lang, m_texts->GetLanguageIndex());
    m_panelView->startPreview(m_context.previewFirstMs);
    return true;
}

bool COrvaneDlg::bindKeyboard()
{
    session::SessionSetup setup;
    setup.entries = m_givenEntries;
    setup.libraryFolder = m_context.program.libraryFolder();
    setup.program = m_context.program;
    setup.user = m_context.user;
    setup.imageLock = &m_context.imageLock;
    setup.commitLock = &m_context.commitLock;
    setup.prompter = m_prompter;
    setup.texts = m_texts.get();
    setup.autoOpenDone = &m_context.autoOpenDone;
    setup.runtimeFolder = m_context.runtimeFolder;
    setup.linkTiming = m_context.linkTiming;
    m_session = session::Session::Open(std::move(setup), this);
    if (!m_session)
        return false;
    m_session->addListener(*m_channel);
    m_session->start();
    return true;
}

ButtonSurfaces COrvaneDlg::standardFaces() const
{
    // The skin's disabled picture is its checked face (a chosen profile or report rate); a
    // disabled button shows its normal face dimmed.
    const QImage normal = m_surfaces.surface(NormalImage);
    return {normal, m_surfaces.surface(HoverImage),    m_surfaces.surface(PressedImage),
            normal, m_surfaces.surface(DisabledImage), DisabledShade};
}

ButtonSurfaces COrvaneDlg::indicatorFaces(bool lit) const
{
    // Indicators are disabled controls that show their state as it is, undimmed.
    const QImage face = m_surfaces.surface(lit ? HoverImage : NormalImage);
    const QImage other = m_surfaces.surface(lit ? NormalImage : HoverImage);
    return {face, face, face, face, other};
}

QImage COrvaneDlg::picture(const QString& name) const
{
    // The panel's pictures are small and a few are shown at a time: each is decoded when a
    // control takes it, which then holds the only copy. A missing picture stays empty.
    if (!PanelPictureNames().contains(name))
        return QImage();
    return ReadSkinPicture(skinPath(name));
}

CPngButton* COrvaneDlg::button(int controlId) const
{
    const auto it = m_buttons.find(controlId);
    return it == m_buttons.end() ? nullptr : it->second;
}

CProfileFileButton* COrvaneDlg::profileFileButton() const
{
    return qobject_cast<CProfileFileButton*>(button(control::Profiles));
}

CPngButton* COrvaneDlg::makeButton(int id, const char* skinKey, const ButtonSurfaces& faces)
{
    auto* profileFile = id == control::Profiles ? new CProfileFileButton(id, this) : nullptr;
    CPngButton* b = profileFile ? profileFile : new CPngButton(id, this);
    SkinButton(*b, layout(), skin::ButtonSection, skinKey, faces);
    if (profileFile)
        profileFile->cutOwnFaces();
    QFont font("Arial Unicode MS", 10);
    b->setFont(font);
    m_buttons[id] = b;
    connect(b, &QAbstractButton::clicked, this, [this, id] {
        if (KeySlotOf(id) || (id >= control::FirstD && id < control::FirstD + 6))
            m_keyView->onKeyButton(id);
        else
            onCommand(id);
    });
    return b;
}

bool COrvaneDlg::prepareSkin()
{
    // INIT leaves the window in the tray: its pictures are decoded when it is first shown, and
    // until then each button holds placeholders (as when it has stayed hidden a while).
    if (applySkin(BackgroundUse::SizeOnly) != SkinStatus::Ok)
        return false;
    m_surfaces.prepareReleased(skinFolder(), SurfaceNames, size());

    m_link1121 = ReadSkinScreen(layout()).link;
    // Makes the store and seeds the colour files that are missing, the first start or not.
    lighting()->seedProfileStore(m_context.user.profileStore());
    return true;
}

void COrvaneDlg::setVisible(bool visible)
{
    // Children made while the window is on screen would stay hidden: they come first.
    if (visible)
        buildControls();
    CBaseDialog::setVisible(visible);
}

void COrvaneDlg::buildControls()
{
    if (m_controlsBuilt)
        return;
    m_controlsBuilt = true;
    m_keyView->placeButtons();
    const ButtonSurfaces faces = standardFaces();
    for (const auto& c : ChromeButtons)
        makeButton(c.id, c.key, faces);
    // The window does not follow the lock keys: their indicators stay as the skin paints
    // them; the page indicator lights up on page B.
    for (const auto& c : LockIndicators) {
        CPngButton* b = makeButton(c.id, c.key, indicatorFaces(false));
        b->setEnabled(false);
    }
    makeButton(control::FlipIndicator, "FLIP_0", faces)->setEnabled(false);
    // An empty caption area: disabled, but it shows the background as it is.
    button(control::Version)->setSurfaces(ButtonSurfaces::uniform(m_surfaces.surface(NormalImage)));
    button(control::Version)->setEnabled(false);
    button(control::Version)->setFont(QFont("Verdana Unicode MS", 8));
    button(control::Apply)->setEnabled(false);
    m_panelView->build();
    m_keyView->hostPreviewKeys();
    qApp->installEventFilter(m_keys);
    m_keys->orderTabChain();
    // What the session told the window before the controls existed: the texts, Apply's state,
    // the keys, the profiles, the lighting panel and the profile file's caption.
    if (m_languageIndex >= 0)
        applyLanguage(m_languageIndex);
    else if (m_windowReady)
        m_panelView->refresh();
    if (session::Session* s = m_session.get())
        button(control::Apply)->setEnabled(s->state().modified);
    m_keyView->showOnNewControls();
    m_trayMenus->showProfileCaption();
    if (isBusy())
        m_panelView->showBusyPicture(true);
}

void COrvaneDlg::onCommand(int id)
{
    if (const auto rate = ReportRateFromControl(id)) {
        m_panelView->onReportRate(*rate);
        return;
    }
    if (id >= control::Profile1 && id < control::Profile1 + 3) {
        onProfileButton(id - control::Profile1);
        return;
    }
    switch (id) {
    case command::Open:
        onOpen();
        break;
    case command::Exit:
        onExit();
        break;
    case command::ExitFromMenu:
    case control::Close:
        askExit();
        break;
    case command::About:
    case command::SystemAbout:
        showAbout();
        break;
    case command::ProfileMenu:
        m_trayMenus->showProfileMenu(QCursor::pos());
        break;
    case command::FirmwareUpdate:
        openUpdateDialog();
        break;
    case control::Ok:
        apply();
        hide();
        break;
    case control::Cancel:
        hide();
        break;
    case control::Apply:
        apply();
        break;
    case control::Macro:
        m_keyView->openKeySettings(GKeyControls[8]);
        break;
    case control::Profiles:
        if (!isBusy())
            openProfileDialog();
        break;
    case control::DefaultButton: {
        session::Intent intent = session::MakeIntent(session::Intent::Kind::Default);
        intent.codes = m_keyView->shownEntryCodes();
        sendIntent(std::move(intent));
    } break;
    case control::Menu:
        m_trayMenus->showMenu144();
        break;
    case control::Help:
        openAddress(HelpPageUrl(m_context.program));
        break;
    case control::Minimise:
        showMinimized();
        break;
    case control::Flip1:
    case control::Flip2:
        FlipSetting(UserSettings::InConfigFolder(m_context.user.configFolder())).toggle();
        m_keyView->applyFlip();
        break;
    case control::Link:
        openAddress(m_link1121);
        break;
    case control::Network:
    case control::Facebook:
    case control::Twitter:
        openAddress(id == control::Network    ? NetworkUrl
                    : id == control::Facebook ? FacebookUrl
                                              : TwitterUrl);
        break;
    default:
        break;
    }
}

void COrvaneDlg::onOpen()
{
    if (mirror()->deviceCount.load() > 0) {
        showWindow();
    } else if (!m_noKeyboardBoxOpen) {
        m_noKeyboardBoxOpen = true;
        m_keyboardArrivedInBox = false;
        m_prompter->message(m_texts->text("MAIN_NO_DEVICE_PROMPT"));
        m_noKeyboardBoxOpen = false;
        // The box closes itself when a keyboard arrives: the Open it answered goes on.
        if (m_keyboardArrivedInBox && !m_exited && !m_closing)
            showWindow();
    }
}

void COrvaneDlg::showWindow()
{
    setWindowFlag(Qt::Tool, false);
    showNormal();
    raise();
    activateWindow();
}

void COrvaneDlg::closeNoKeyboardBox()
{
    if (!m_noKeyboardBoxOpen)
        return;
    m_keyboardArrivedInBox = true;
    if (m_qtPrompter)
        m_qtPrompter->closeMessage(m_texts->text("MAIN_NO_DEVICE_PROMPT"));
}

void COrvaneDlg::stopWaiting()
{
    // Questions get their default answers, which then decide nothing: the edits stay for the
    // recovery file. The keyboard is cut off only by the session's shut-down, once the writes
    // already queued had their budget.
    if (m_session)
        m_session->profiles().setEnding();
    if (m_qtPrompter)
        m_qtPrompter->shutDown();
}

bool COrvaneDlg::requestExit(std::chrono::milliseconds limit)
{
    if (QThread::currentThread() == thread()) {
        onExit();
        return true;
    }
    stopWaiting();
    QMetaObject::invokeMethod(
        this, [this] { onExit(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_exitLock);
    return m_exitSignal.wait_for(lock, limit, [this] { return m_exitDone.load(); });
}

void COrvaneDlg::onExit()
{
    if (m_exited)
        return;
    // Set first: closing the child dialogs below unwinds their modal loops, which may run
    // another Exit request; the sequence runs once.
    m_exited = true;
    // A transaction in progress (Apply, the reload on arrival, a silent keyboard) ends now,
    // questions get their default answers and open message boxes close, so that no thread
    // holds the exit up; the window takes no further work from them.
    stopWaiting();
    m_closing = true;
    hide();
    if (m_session)
        m_session->shutDown(m_context.exitWriteBudget);
    keepUnappliedEdits();
    exitSequence();
    {
        std::lock_guard<std::mutex> lock(m_exitLock);
        m_exitDone = true;
    }
    m_exitSignal.notify_all();
    QDialog::done(QDialog::Rejected);
}

void COrvaneDlg::exitSequence()
{
    closeChildDialogs();
    if (m_updateDlg && m_updateDlg->isVisible())
        m_updateDlg->onCancelUpdate();
    if (m_context.instance)
        m_context.instance->release();
    m_events->close();
    m_trayMenus->removeTray();
    m_session->releaseImages();
}

void COrvaneDlg::closeChildDialogs(bool keepKeySettings)
{
    if (m_about) {
        m_about->hide();
        m_about->deleteLater();
        m_about = nullptr;
    }
    if (Orvane_DlgComposite* keySettings = Orvane_DlgComposite::openDialog();
        keySettings && !keepKeySettings)
        keySettings->onCancel();
    if (m_profileDlg && m_profileDlg->isOpen())
        m_profileDlg->onCancel();
    if (QComboBox* effects = m_panelView->effectList(); effects && effects->isVisible())
        effects->setFocus();
    if (CPngButton* b = button(ReportRateControls[0]))
        b->setFocus();
}

bool COrvaneDlg::openAddress(const std::string& url)
{
    if (m_opener->openUrl(url))
        return true;
    tellOpenFailed(url);
    return false;
}

void COrvaneDlg::tellOpenFailed(const std::string& url)
{
    // Without a browser nothing would show that the click did anything.
    if (!m_closing)
        m_prompter->message(FormatText(m_texts->text("MAIN_OPEN_FAILED"), {url}));
}

CAboutDlg* COrvaneDlg::aboutBox() const
{
    return m_about.data();
}

void COrvaneDlg::showAbout()
{
    if (!m_about) {
        m_about = new CAboutDlg(*m_texts, Q(m_link1121), QString::fromUtf8(HX1_VERSION), this);
        m_about->link()->setUrlOpener(
            [this](const QUrl& url) { return openAddress(url.toString().toStdString()); });
        connect(m_about, &CAboutDlg::helpRequested, this,
                [this] { openAddress(HelpPageUrl(m_context.program)); });
    }
    m_about->show();
}

void COrvaneDlg::openProfileDialog()
{
    ProfileDialogContext context;
    context.profiles = profiles();
    context.texts = m_texts.get();
    context.prompter = m_prompter;
    context.settingsFile = UserSettings::InConfigFolder(m_context.user.configFolder()).file();
    context.openHelp = [this] { openAddress(HelpPageUrl(m_context.program)); };
    context.runDeviceWork = [this](std::function<void()> work) {
        if (isBusy() || m_closing)
            return false;
        startDeviceWork(std::move(work));
        return true;
    };
    m_profileDlg->setContext(std::move(context));
    m_profileDlg->setDeviceBusy(isBusy());
    m_profileDlg->run();
}

void COrvaneDlg::openUpdateDialog()
{
    if (!m_firmwareUpdate) {
        m_firmwareUpdate = std::make_unique<FirmwareUpdate>(
            m_session->link(), *m_prompter,
            [this](const std::filesystem::path& path, std::function<void(bool)> written) {
                // In turn with device work, which holds the image lock: the updater tells
                // the outcome in its own words when the worker is done.
                session::Intent intent = session::MakeIntent(session::Intent::Kind::Backup, 1);
                intent.path = path;
                if (!m_channel->sendIntent(std::move(intent), std::move(written)) && !m_closing)
                    m_prompter->message(update_text::BackupFailed);
            },
            [](const std::filesystem::path& updater) { return StartDetached(updater); });
    }
    if (!m_updateDlg) {
        m_updateDlg = new COrvane_DlgUpdate(m_context.program, *m_firmwareUpdate, this);
        connect(m_updateDlg, &COrvane_DlgUpdate::helpRequested, this,
                [this] { openAddress(HelpPageUrl(m_context.program)); });
    }
    m_updateDlg->run();
}

void COrvaneDlg::onProfileButton(int index)
{
    // The switch may ask, apply and write: it runs on the worker, after any work before it.
    session::Intent intent = session::MakeIntent(session::Intent::Kind::PressProfile);
    intent.value = index;
    sendIntent(std::move(intent));
}

void COrvaneDlg::applyLanguage(int index)
{
    if (m_about)
        m_about->applyLanguage(index);
    if (Orvane_DlgComposite* keySettings = Orvane_DlgComposite::openDialog())
        keySettings->dispatch(KeySettingsLangMessage, KeySettingsLangTag, index);
    m_languageIndex = index;
    setWindowTitle(Q(m_texts->LoadText("MAIN_CAPTION", index)));
    for (const auto& t : ButtonTexts)
        if (CPngButton* b = button(t.id))
            b->setText(Q(m_texts->LoadText(t.key, index)));
    for (const auto& t : ButtonTips)
        if (CPngButton* b = button(t.id))
            b->setToolTip(Q(m_texts->LoadText(t.key, index)));
    m_panelView->applyLanguage(index);
}

void COrvaneDlg::releaseHiddenPictures()
{
    if (isVisible())
        return;
    releaseBackground();
    ReleaseWindowSurfaces(*this, m_surfaces);
    ReturnFreeMemory();
}

void COrvaneDlg::cutShownPictures()
{
    if (!isVisible() || m_surfaces.isReleased())
        return;
    CutWindowFaces(*this, m_surfaces);
    releaseBackground();
    ReturnFreeMemory();
}

void COrvaneDlg::hideEvent(QHideEvent* event)
{
    m_cutTimer.stop();
    CBaseDialog::hideEvent(event);
    // Open hides and shows the window again at once (a second start, the tray menu): the
    // pictures go only when it stays hidden.
    if (!event->spontaneous() && !m_closing)
        m_releaseTimer.start(ReleaseDelayMs);
}

void COrvaneDlg::showEvent(QShowEvent* event)
{
    m_releaseTimer.stop();
    if (m_surfaces.isReleased()) {
        // Pictures that can no longer be decoded show black, as missing ones do at start-up.
        reloadBackground();
        if (QString::fromStdString(ReadSkinScreen(layout()).main) == QLatin1String(NormalImage))
            m_surfaces.adopt(NormalImage, background(), size());
        // Only the surfaces that some control shows are decoded.
        RestoreWindowSurfaces(*this, m_surfaces);
        // The profile-file button keeps its own cuts of all five faces, made at the first show.
        if (CProfileFileButton* files = profileFileButton(); files && !files->ownFacesCut()) {
            files->setSurfaces(standardFaces());
            files->cutOwnFaces();
        }
        // The decoders' working copies are gone again.
        ReturnFreeMemory();
    }
    m_cutTimer.start(m_context.pictureCutMs);
    CBaseDialog::showEvent(event);
    m_panelView->resumePreview();
}

void COrvaneDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        openAddress(HelpPageUrl(m_context.program));
        return;
    }
    CBaseDialog::keyPressEvent(event);
}

void COrvaneDlg::reject()
{
    // The dialog's own cancel request hides it; the program stays in the tray.
    hide();
}

} // namespace hx1::ui
