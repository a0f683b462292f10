#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "assign/assignment.h"
#include "device/report.h"
#include "keyboard/key_record.h"
#include "lighting/key_button_map.h"
#include "lighting/report_rate.h"
#include "shell/colour.h"
#include "shell/companion.h"
#include "shell/single_instance.h"
#include "skin/skin_layout.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/main/about_dlg.h"
#include "ui/main/qt_prompter.h"
#include "ui/skin/placement.h"
#include "velhub/hidraw_nodes.h"

namespace hx1::ui {
namespace {

constexpr const char* NormalImage = "main_normal.jpg";
constexpr const char* HoverImage = "main_over.jpg";
constexpr const char* PressedImage = "main_down.jpg";
constexpr const char* DisabledImage = "main_disable.jpg";
constexpr const char* ArrowImage = "Arrow.jpg";
// The skin's main_color0/1.jpg are not read: nothing in the window shows them.
const QStringList SurfaceNames = {NormalImage, HoverImage, PressedImage, DisabledImage, ArrowImage};
// How long the window stays hidden before it drops its pictures.
constexpr int ReleaseDelayMs = 2000;

// The three fixed web pages of 1219..1221.
constexpr const char* NetworkUrl = "https://halvora.example/";
constexpr const char* FacebookUrl = "https://www.facebook.com/halvora.example";
constexpr const char* TwitterUrl = "https://twitter.com/halvora_example";

struct SkinnedControl {
    int id;
    const char* key;
};
// Buttons of the window that are not keys.
constexpr SkinnedControl ChromeButtons[] = {
    {1147, "FUNC_REPORT1"},     {1168, "FUNC_REPORT2"},     {1169, "FUNC_REPORT3"},
    {1170, "FUNC_REPORT4"},     {1130, "FLIP_1"},           {1131, "FLIP_2"},
    {1135, "FUNC_PROFILE1"},    {1136, "FUNC_PROFILE2"},    {1137, "FUNC_PROFILE3"},
    {1138, "FUNC_DEFAULT"},     {1005, "FUNC_PROFILES"},    {1007, "FUNC_MACRO"},
    {1006, "CONTROL2_APPLY"},   {1, "CONTROL_OK"},          {2, "CONTROL_CANCEL"},
    {1122, "CONTROL_HELP"},     {1123, "CONTROL_MINIMIZE"}, {1124, "CONTROL_CLOSE"},
    {1139, "CONTROL_MENU"},     {1121, "PARVEL_LINK"},      {1219, "CONTROL_Network"},
    {1220, "CONTROL_Facebook"}, {1221, "CONTROL_twitter"},  {1134, "PARVEL_VER"},
};
constexpr SkinnedControl LockIndicators[] = {
    {1125, "LOCK_CAPS"}, {1126, "LOCK_NUM"}, {1127, "LOCK_SCROLL"}, {1128, "LOCK_AB"}};

struct TextOf {
    int id;
    const char* key;
};
constexpr TextOf ButtonTexts[] = {
    {1135, "PROFILE_1"},       {1136, "PROFILE_2"}, {1137, "PROFILE_3"},   {1007, "PROFILE_MACRO"},
    {1138, "PROFILE_DEFAULT"}, {1, "PROFILE_OK"},   {2, "PROFILE_CANCLE"}, {1006, "PROFILE_APPLY"}};
constexpr TextOf ButtonTips[] = {{1122, "MAIN_HELP_PROMPT"},
                                 {1123, "MAIN_MINIMIZE_PROMPT"},
                                 {1124, "MAIN_CLOSE_PROMPT"},
                                 {1139, "MAIN_MENU_PROMPT"}};
// Labels of the lighting panel and their texts of section "LIGHT".
struct PanelLabel {
    int id;
    const char* key;
    const char* text;
};
constexpr PanelLabel PanelLabels[] = {
    {panel::DengLabel, "CONTROL_DengStatic", "Deng"},
    {panel::BrightnessLabel, "CONTROL_LightStatic", "Light"},
    {panel::SpeedLabel, "CONTROL_SpeedStatic", "Speed"},
    {panel::DirectionLabel, "CONTROL_BLFXStatic", "FX"},
    {panel::SingleColourLabel, "CONTROL_HXysStatic", "Color"},
    {panel::SingleColourfulLabel, "CONTROL_HXsjsStatic", "DC"},
    {panel::ReactionLabel, "CONTROL_FYYSStatic", "Color"},
    {panel::ReactionColourfulLabel, "CONTROL_FYSJSStatic", "DC"},
    {panel::UserColourLabel, "CONTROL_USERysStatic", "Color"},
    {panel::BaseColourLabel, "CONTROL_USERjsStatic", "JColor"},
    {panel::ToolsLabel, "CONTROL_USERgjStatic", "Tool"},
    {control::UsbLabel, "CONTROL_UsbStatic", "Usb"},
};
constexpr SkinnedControl PanelPictures[] = {
    {panel::DengSwitch, "CONTROL_DengStaPic"},
    {panel::BrightnessAdd, "CONTROL_Add"},
    {panel::BrightnessSub, "CONTROL_Sub"},
    {panel::SpeedAdd, "CONTROL_Add2"},
    {panel::SpeedSub, "CONTROL_Sub2"},
    {panel::DirectionFirst, "CONTROL_BLFXLStaPic"},
    {panel::DirectionSecond, "CONTROL_BLFXRStaPic"},
    {panel::SingleColourful, "CONTROL_HXsjsStaPic"},
    {panel::ReactionColourful, "CONTROL_FYSJSStaPic"},
    {panel::ChoiceRed, "CONTROL_HONGPIC"},
    {panel::ChoiceYellow, "CONTROL_HUANGPIC"},
    {panel::ChoiceGreen, "CONTROL_LVPIC"},
    {panel::ChoiceBlue, "CONTROL_LANPIC"},
    {panel::ToolPaint, "CONTROL_USERgjStaPic1"},
    {panel::ToolBase, "CONTROL_USERgjStaPic2"},
};
constexpr SkinnedControl ColourButtons[] = {{panel::SingleColourButton, "CONTROL_HXysButton"},
                                            {panel::ReactionButton, "CONTROL_FYYSButton"},
                                            {panel::UserColourButton, "CONTROL_USERysButton"},
                                            {panel::BaseColourButton, "CONTROL_USERjsButton"}};

// Slider positions 0..5 and the effect of per-key user colours (the lighting core's own
// constants live in a header the widget kit's clashes with).
constexpr int SliderTop = 5;
constexpr int UserColours = 20;

// Every button that carries a colour: the 104 keys, G1-G9 and Fn.
const std::vector<int>& colourKeyControls()
{
    static const std::vector<int> ids = [] {
        std::vector<int> all;
        for (const KeyButton& key : KeyButtons())
            all.push_back(key.controlId);
        all.insert(all.end(), GKeyControls.begin(), GKeyControls.end());
        all.push_back(FnControl);
        return all;
    }();
    return ids;
}

// The panel's lists and number boxes in the skin's dark look.
constexpr const char* PanelFieldStyle = R"(
QComboBox, QLineEdit {
    background: #1b1e25; color: #e4e8f0; border: 1px solid #393f4b; border-radius: 4px;
    padding: 1px 6px; selection-background-color: #126e96;
}
QComboBox:hover, QLineEdit:hover, QLineEdit:focus { border-color: #22b8f0; }
QComboBox QAbstractItemView {
    background: #1b1e25; color: #e4e8f0; border: 1px solid #393f4b;
    selection-background-color: #126e96; outline: 0;
}
)";

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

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
        m_ownOpener = std::make_unique<DesktopUrlOpener>(
            [this](const std::string& url) { tellOpenFailed(url); });
        m_opener = m_ownOpener.get();
    }
    m_texts = std::make_unique<LanguageFiles>(context.program.programFolder(), context.registry);
    m_events = std::make_unique<SharedEventSet>(context.sharedEventPrefix);
    setWindowIcon(QIcon(Q((context.program.programFolder() / "Icons" / "tray_128.png").string())));

    m_busyTimer.setInterval(50);
    connect(&m_busyTimer, &QTimer::timeout, this, [this] {
        if (m_busyPicture) {
            const QString name = QString("jdt%1.bmp").arg(m_busyFrame + 1);
            m_busyPicture->setPixmap(QPixmap::fromImage(picture(name)));
            m_busyPicture->setProperty("picture", name);
        }
        m_busyFrame = (m_busyFrame + 1) % BusyFrames;
    });
    m_rereadTimer.setSingleShot(true);
    connect(&m_rereadTimer, &QTimer::timeout, this, &COrvaneDlg::onLightingReread);
    m_previewTimer.setSingleShot(true);
    connect(&m_previewTimer, &QTimer::timeout, this, &COrvaneDlg::onPreviewTick);
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, &COrvaneDlg::releaseHiddenPictures);

    const std::filesystem::path profileSkin = context.program.profileSkinFile();
    m_profileDlg = new COrvane_DlgProfile(Q(profileSkin.string()),
                                          Q(profileSkin.parent_path().string()), this);
    connect(this, &COrvaneDlg::busyChanged, m_profileDlg, &COrvane_DlgProfile::setDeviceBusy);
}

COrvaneDlg::~COrvaneDlg()
{
    // Threads still talking to the keyboard or waiting for an answer are woken, not waited out.
    stopWaiting();
    m_closing = true;
    m_previewTimer.stop();
    m_busyTimer.stop();
    m_releaseTimer.stop();
    {
        // Work still waiting is dropped; the item in progress ends first.
        std::lock_guard<std::mutex> lock(m_workLock);
        m_work.clear();
    }
    m_workReady.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    qApp->removeEventFilter(this);
    // Hiding the dialog in its base destructor takes the focus from the colour set's name;
    // the rename it would commit must not reach the lighting objects gone by then.
    if (m_colourSetList && m_colourSetList->lineEdit())
        disconnect(m_colourSetList->lineEdit(), nullptr, this, nullptr);
    // Lighting changes still queued for the keyboard go out while its answers still arrive.
    if (m_lighting)
        m_lighting->drainDeviceWrites();
    // The device threads go before the objects they call into. A presence event in progress
    // (the reload on arrival) ends first, while the listener still delivers its answers;
    // stopped the other way round, each of its reads would wait out every attempt.
    if (m_presence)
        m_presence->stop();
    m_listener.reset();
    m_presence.reset();
    m_consumer.reset();
    m_trayIcons.reset();
    // For measurements: whether the lighting preview really ran while the program was sampled.
    if (std::getenv("HX1_REPORT_READY"))
        std::fprintf(stderr, "preview-frames %d\n", m_previewTicks);
}

// --- Initialisation ---------------------------------------------------------------------

bool COrvaneDlg::initialise()
{
    m_windowReady = false;
    if (!bindKeyboard())
        return false;
    if (!buildControls())
        return false;
    // No taskbar entry while hidden; other instances reach the window through the socket.
    setWindowFlag(Qt::Tool, true);
    setWindowTitle(Q(m_texts->text("MAIN_CAPTION")));
    m_events->create();
    postMessage(window_message::Init, window_tag::Init);
    sendMessage(window_message::Lang, window_tag::Lang, m_texts->GetLanguageIndex());
    m_previewRunning = true;
    m_previewTimer.start(m_context.previewFirstMs);
    return true;
}

bool COrvaneDlg::bindKeyboard()
{
    m_mirror = std::make_unique<ConfigMirror>(BuiltInDefaultMatrix());
    m_mirror->activeProfileCache = -1;
    if (m_givenEntries) {
        m_entries = *m_givenEntries;
    } else {
        m_library = VendorLibrary::load(m_context.program.libraryFolder().string());
        if (!m_library)
            return false;
        m_entries = m_library->entries();
    }
    if (!m_entries.complete() || m_entries.init(0) <= 0)
        return false;

    m_link = std::make_unique<DeviceLink>(m_entries, m_context.linkTiming);
    // hx1ctl may use the same keyboard meanwhile; sequences of the two never interleave.
    if (!m_context.runtimeFolder.empty())
        m_link->shareSequences(SharedSequenceLockFile(m_context.runtimeFolder));
    m_trayIcons = std::make_unique<TrayIcons>(*this);
    m_consumer = std::make_unique<ConsumerHandler>(m_entries, *m_mirror, *this, *m_trayIcons);

    // The image and the objects that rebuild it exist before the presence handler may ask
    // for a reload; the default image is in place before the first presence event.
    {
        std::lock_guard<ImageLock> lock(m_context.imageLock);
        CreateDefaultImage(m_image);
    }
    m_profiles = std::make_unique<ProfileManager>(*m_link, *m_mirror, m_image, m_committed,
                                                  m_context.imageLock, m_context.commitLock,
                                                  m_context.user, *m_prompter, *m_texts, *this);
    m_profiles->setModifiedObserver([this](bool on) {
        postToWindow([this, on] {
            if (CPngButton* b = button(control::Apply))
                b->setEnabled(on);
        });
    });
    m_lighting = std::make_unique<LightingBinding>(
        *m_link, *m_mirror, *m_texts, m_context.user.settingsFile(),
        m_context.user.userColourPrefix(), m_context.program.colourTemplatePrefix());
    m_mirror->lightingView = m_lighting->readLightingView();
    // The queue's thread must not wait for the box: the window shows it.
    m_lighting->setWriteFailureHandler(
        [this](int rc) { postToWindow([this, rc] { lightingWriteFailed(rc); }); });
    m_lighting->setFileFailureHandler([this](const std::filesystem::path& path) {
        postToWindow([this, path] { colourFileFailed(path); });
    });

    m_presence = std::make_unique<PresenceHandler>(*m_link, *m_mirror, *this, *m_trayIcons,
                                                   *m_prompter, *m_texts, m_context.autoOpenDone);
    m_presence->setAccessCheck([] { return velhub::KeyboardPresentButUnopenable(); });
    m_listener = std::make_unique<InputListener>(*m_link, m_consumer.get(), m_presence.get());
    m_listener->startConsumerListener();
    m_listener->startAnswerListener();
    const int count = m_link->DeviceCount();
    m_startDeviceCount = count;
    m_presence->post(count);
    if (count == 0)
        m_context.autoOpenDone = true;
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
    const auto it = m_pictures.find(name);
    return it == m_pictures.end() ? QImage() : it->second;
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
            onKeyButton(id);
        else
            onCommand(id);
    });
    return b;
}

bool COrvaneDlg::buildControls()
{
    if (applySkin() != SkinStatus::Ok)
        return false;
    // The background is the normal picture already decoded; the surfaces share it.
    if (QString::fromStdString(ReadSkinScreen(layout()).main) == QLatin1String(NormalImage))
        m_surfaces.adopt(NormalImage, background(), size());
    if (!m_surfaces.load(skinFolder(), SurfaceNames, size()))
        return false;
    QStringList names;
    for (int i = 0; i <= 25; ++i)
        names << QString("%1.bmp").arg(i);
    for (int i = 1; i <= BusyFrames; ++i)
        names << QString("jdt%1.bmp").arg(i);
    names << "dengup.bmp"
          << "dengdown.bmp"
          << "add.bmp"
          << "sub.bmp"
          << "leftup.bmp"
          << "rightup.bmp"
          << "leftdown.bmp"
          << "rightdown.bmp"
          << "upup.bmp"
          << "downup.bmp"
          << "updown.bmp"
          << "downdown.bmp"
          << "kuosan.bmp"
          << "julong.bmp"
          << "kuosandown.bmp"
          << "julongdown.bmp"
          << "sjsup.bmp"
          << "sjsdown.bmp"
          << "hong.bmp"
          << "huang.bmp"
          << "lv.bmp"
          << "lan.bmp"
          << "hongok.bmp"
          << "huangok.bmp"
          << "lvok.bmp"
          << "lanok.bmp"
          << "user1up.bmp"
          << "user2up.bmp"
          << "user1down.bmp"
          << "user2down.bmp";
    // A missing picture simply stays empty.
    for (const QString& name : names)
        m_pictures[name] = QImage(skinPath(name));

    m_link1121 = ReadSkinScreen(layout()).link;
    // Makes the store and seeds the colour files that are missing, the first start or not.
    m_lighting->seedProfileStore(m_context.user.profileStore());

    placeKeyButtons();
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
    buildPanel();
    applyFlip();
    // The keys the preview repaints 20 times a second are drawn by one view above them (no
    // other control overlaps a key): one repaint per frame instead of one per key.
    m_previewButtons.clear();
    for (int i = 0; i < PreviewKeyCount; ++i) {
        const int id =
            i < KeyButtonCount ? KeyButtons()[static_cast<size_t>(i)].controlId : FnControl;
        m_previewButtons.push_back(button(id));
    }
    m_keyView = new KeyPictureView(this);
    m_keyView->host(m_previewButtons);
    qApp->installEventFilter(this);
    return true;
}

void COrvaneDlg::placeKeyButtons()
{
    const ButtonSurfaces faces = standardFaces();
    for (const KeyButton& key : KeyButtons())
        makeButton(key.controlId, KeySkinKey(key).c_str(), faces);
    for (int j = 0; j < GKeysPerPage; ++j) {
        CPngButton* b =
            makeButton(GKeyControls[static_cast<size_t>(j)], GKeySkinKey(j + 1).c_str(), faces);
        b->setText(QString("G%1").arg(j + 1));
        if (!IsGKeyEnabled(b->controlId()))
            b->setEnabled(false);
    }
    makeButton(FnControl, "KEY_FN", faces);
    for (int d = 0; d < 6; ++d)
        makeButton(control::FirstD + d, ("FUNC_D" + std::to_string(d + 1)).c_str(), faces);
}

void COrvaneDlg::buildPanel()
{
    for (const auto& l : PanelLabels) {
        auto* label = new QLabel(this);
        label->setStyleSheet("color: white; background: transparent;");
        PlaceControl(*label, layout(), skin::ButtonSection, l.key);
        m_panel[l.id] = label;
    }
    for (const auto& p : PanelPictures) {
        auto* picture = new PictureLabel(p.id, this);
        PlaceControl(*picture, layout(), skin::ButtonSection, p.key);
        connect(picture, &PictureLabel::clicked, this, &COrvaneDlg::onPicture);
        m_panel[p.id] = picture;
    }
    setPanelPicture(panel::BrightnessAdd, "add.bmp");
    setPanelPicture(panel::SpeedAdd, "add.bmp");
    setPanelPicture(panel::BrightnessSub, "sub.bmp");
    setPanelPicture(panel::SpeedSub, "sub.bmp");
    setPanelPicture(panel::ToolPaint, "user1up.bmp");
    setPanelPicture(panel::ToolBase, "user2up.bmp");
    for (int k = 0; k < 4; ++k)
        setPanelPicture(panel::ChoiceRed + k, ColourChoicePicture(k, false));

    m_effectList = new QComboBox(this);
    m_effectList->setStyleSheet(PanelFieldStyle);
    PlaceControl(*m_effectList, layout(), skin::ButtonSection, "CONTROL_XGcombox");
    connect(m_effectList, &QComboBox::activated, this, &COrvaneDlg::onEffectSelected);
    m_panel[panel::EffectList] = m_effectList;

    m_colourSetList = new QComboBox(this);
    m_colourSetList->setEditable(true);
    // The edited text renames the current set in place; it never becomes a new entry.
    m_colourSetList->setInsertPolicy(QComboBox::NoInsert);
    m_colourSetList->setStyleSheet(PanelFieldStyle);
    PlaceControl(*m_colourSetList, layout(), skin::ButtonSection, "CONTROL_umCombo");
    connect(m_colourSetList, &QComboBox::activated, this, &COrvaneDlg::onColourSetChosen);
    connect(m_colourSetList->lineEdit(), &QLineEdit::editingFinished, this,
            &COrvaneDlg::commitColourSetName);
    m_panel[panel::ColourSetList] = m_colourSetList;

    const std::pair<int, const char*> sliders[] = {{panel::BrightnessSlider, "CONTROL_LightSlider"},
                                                   {panel::SpeedSlider, "CONTROL_SpeedSlider"}};
    for (const auto& [id, key] : sliders) {
        auto* slider = new CBitmapSlider(id, this);
        slider->setRange(0, SliderTop);
        PlaceControl(*slider, layout(), skin::ButtonSection, key);
        connect(slider, &CBitmapSlider::positionMoved, this, &COrvaneDlg::onSlider,
                Qt::QueuedConnection);
        m_panel[id] = slider;
    }
    m_brightness = static_cast<CBitmapSlider*>(m_panel[panel::BrightnessSlider]);
    m_speed = static_cast<CBitmapSlider*>(m_panel[panel::SpeedSlider]);
    m_brightness->setChannel(picture("0.bmp"));
    m_speed->setChannel(picture("6.bmp"));

    const ButtonSurfaces faces = standardFaces();
    for (const auto& c : ColourButtons) {
        auto* b = new CSkinColorButton(c.id, this);
        SkinButton(*b, layout(), skin::ButtonSection, c.key, faces);
        m_panel[c.id] = b;
        connect(b, &CSkinColorButton::colourChosen, this, [this](int id, uint32_t colour) {
            if (lightingInputBlocked()) {
                refreshLightingPanel();
                return;
            }
            auto* single = static_cast<CSkinColorButton*>(m_panel[panel::SingleColourButton]);
            auto* reaction = static_cast<CSkinColorButton*>(m_panel[panel::ReactionButton]);
            if (id == panel::SingleColourButton) {
                m_lighting->setEffectColour(colour);
                reaction->setColour(colour);
            } else if (id == panel::ReactionButton) {
                m_lighting->setReactionColour(colour);
                single->setColour(colour);
            } else if (id == panel::UserColourButton) {
                m_lighting->choosePaintColour(colour);
                showColourNumbers();
                return;
            } else {
                m_lighting->chooseBaseColour(colour);
                showColourSetState();
                paintAllKeys();
                return;
            }
            setPanelPicture(panel::SingleColourful, ColourfulPicture(false));
            setPanelPicture(panel::ReactionColourful, ColourfulPicture(false));
            showColourNumbers();
        });
    }

    const char* numberKeys[] = {"COLOR_R", "COLOR_G", "COLOR_B"};
    for (int i = 0; i < 3; ++i) {
        auto* box = new CEditBox(this);
        PlaceControl(*box, layout(), skin::ButtonSection, numberKeys[i]);
        box->setTextColor(QColor(0xe4, 0xe8, 0xf0));
        box->setBackgroundColor(QColor(0x1b, 0x1e, 0x25));
        box->setStyleSheet(PanelFieldStyle);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(QFont("Arial Unicode MS", 10));
        box->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), box));
        box->hide();
        connect(box, &QLineEdit::textChanged, this, [box](const QString& text) {
            const QString clamped = Q(ClampNumberBoxText(text.toStdString()));
            if (clamped != text)
                box->setText(clamped);
        });
        m_numbers[static_cast<size_t>(i)] = box;
    }

    m_busyPicture = new QLabel(this);
    PlaceControl(*m_busyPicture, layout(), skin::ButtonSection, "CONTROL_JDTStatic");
    m_busyPicture->setPixmap(QPixmap::fromImage(picture("jdt1.bmp")));
    m_busyPicture->hide();
    hidePanel();
}

// --- Messages --------------------------------------------------------------------------

void COrvaneDlg::postToWindow(std::function<void()> work)
{
    if (m_closing)
        return;
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void COrvaneDlg::runOnWindow(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    if (m_closing)
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        this,
        [work, done] {
            work();
            done->set_value();
        },
        Qt::QueuedConnection);
    // A window on its way out never runs the call; the waiter must not hang on it.
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (m_closing)
            return;
    }
}

void COrvaneDlg::postMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    postToWindow([this, message, wParam, lParam] { dispatchMessage(message, wParam, lParam); });
}

qintptr COrvaneDlg::sendMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    qintptr result = 0;
    runOnWindow([&] { result = dispatchMessage(message, wParam, lParam); });
    return result;
}

qintptr COrvaneDlg::dispatchMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    switch (message) {
    case window_message::Open:
        if (wParam != window_tag::Open)
            return 0;
        onCommand(command::Open);
        return 1;
    case window_message::Kill:
        if (wParam != window_tag::Kill)
            return 0;
        onCommand(command::Exit);
        return 1;
    case CommandMessage:
        // Another process's command runs after this call returns: the firmware update dialog
        // is modal, and the sender must not wait for the user.
        if (wParam != static_cast<uint32_t>(command::FirmwareUpdate))
            return 0;
        QTimer::singleShot(0, this, [this] {
            if (!m_closing)
                onCommand(command::FirmwareUpdate);
        });
        return 1;
    case window_message::Init:
        if (wParam != window_tag::Init)
            return 0;
        buildTray();
        m_profiles->BuildProfileMenu(true);
        m_windowReady = true;
        hide();
        releaseHiddenPictures();
        // Neither a tray icon nor a keyboard's arrival would ever show the window: say so.
        if (!m_tray && m_startDeviceCount == 0 && m_mirror->deviceCount.load() == 0)
            m_prompter->message(m_texts->text("MAIN_NO_TRAY_PROMPT"));
        return 1;
    case window_message::Lang:
        if (wParam != window_tag::Lang)
            return 0;
        applyLanguage(lParam < 0 || lParam > 3 ? 0 : static_cast<int>(lParam));
        return 1;
    case window_message::Reload:
        if (wParam != window_tag::Prof)
            return 0;
        startDeviceWork([this] { reloadWork(); });
        return 1;
    case window_message::CloseChildren:
        closeChildren();
        return 1;
    case window_message::LedChanged:
        if (wParam != window_tag::Led)
            return 0;
        refreshGKeyMarks();
        return 1;
    case tray::CallbackMessage:
        if (wParam != tray::IconId)
            return 0;
        if (lParam == tray::LeftDoubleClick) {
            // The tray menu's default command: the profile menu, not the window.
            onCommand(command::ProfileMenu);
            return 1;
        }
        if (lParam == tray::RightButtonUp && m_trayMenu) {
            activateWindow();
            m_trayMenu->popup(QCursor::pos());
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// --- MainWindowPort (device threads) ---------------------------------------------------

void COrvaneDlg::reloadWork()
{
    m_profiles->ReloadOnArrival();
}

void COrvaneDlg::sendReload()
{
    if (m_closing)
        return;
    if (QThread::currentThread() == thread()) {
        // The window thread must not wait for work that may hand questions back to it.
        startDeviceWork([this] { reloadWork(); });
        return;
    }
    // The presence handler is already off the window thread; the reload waits its turn on the
    // worker, so it never runs beside an Apply or a profile switch, while the window shows
    // that it is busy and keeps painting.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    runOnWindow([this, done] {
        startDeviceWork([this, done] {
            reloadWork();
            done->set_value();
        });
    });
    // Dropped work (the window closing) breaks the promise, which ends the wait as well.
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (m_closing)
            return;
    }
}

void COrvaneDlg::sendCloseChildren()
{
    sendMessage(window_message::CloseChildren, 0);
}

void COrvaneDlg::hideWindow()
{
    postToWindow([this] { hide(); });
}

void COrvaneDlg::postOpen()
{
    postMessage(window_message::Open, window_tag::Open);
}

void COrvaneDlg::sendLedChanged()
{
    // Called on the library's thread, which also delivers the keyboard's answers: handing it
    // over without waiting keeps a window thread in a transaction from waiting on us.
    postMessage(window_message::LedChanged, window_tag::Led);
}

void COrvaneDlg::relabelGKeys(int page)
{
    postToWindow([this, page] {
        m_gPageShown = true;
        for (int j = 0; j < GKeysPerPage; ++j) {
            CPngButton* b = button(GKeyControls[static_cast<size_t>(j)]);
            if (!b)
                continue;
            b->setText(j < 5 ? QString("%1%2").arg(page ? 'B' : 'A').arg(j + 1) : QString());
        }
        if (CPngButton* ab = button(control::LockAB)) {
            ab->setSurfaces(indicatorFaces(page != 0));
            ab->update();
        }
    });
}

void COrvaneDlg::startLightingReread()
{
    postToWindow([this] { m_rereadTimer.start(0); });
}

void COrvaneDlg::setTrayIcon(int id)
{
    postToWindow([this, id] {
        if (id == m_trayIconId)
            return;
        m_trayIconId = id;
        if (m_tray)
            m_tray->setIcon(QIcon(Q((m_context.program.programFolder() / "Icons" /
                                     ("tray_" + std::to_string(id) + ".png"))
                                        .string())));
    });
}

// --- ProfileWindow (any thread) ----------------------------------------------------------

bool COrvaneDlg::profileDialogOpen() const
{
    return m_profileDlg && m_profileDlg->isOpen();
}

bool COrvaneDlg::profileDialogModified() const
{
    return m_profileDlg && m_profileDlg->isModified();
}

void COrvaneDlg::markProfileDialogRow(int index)
{
    runOnWindow([this, index] { m_profileDlg->markRow(index); });
}

bool COrvaneDlg::runApply(ProfileManager& manager)
{
    // Profile switches, Default and the profile dialog run on the worker (or, in the core's
    // tools, on a thread of their own): the Apply runs right there, before the switch goes on.
    if (QThread::currentThread() != thread())
        return manager.Apply();
    // On the window thread the Apply waits its turn on the worker, and the caller waits for it
    // with the window's events flowing (the worker hands its questions and redraws over).
    auto result = std::make_shared<std::optional<bool>>();
    QEventLoop loop;
    startDeviceWork([&manager, result, &loop] {
        *result = manager.Apply();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Work dropped by an exit never answers: the wait ends with the window.
    QTimer closing;
    connect(&closing, &QTimer::timeout, &loop, [this, &loop] {
        if (m_closing)
            loop.quit();
    });
    closing.start(50);
    while (!result->has_value() && !m_closing)
        loop.exec();
    return result->value_or(false);
}

void COrvaneDlg::redrawKeyButtons()
{
    // Called with the ImageLock held: the window reads the image once the lock is free.
    postToWindow([this] { markAssignedKeys(); });
}

void COrvaneDlg::profileMenuBuilt(const ProfileMenu& menu, bool)
{
    postToWindow([this, menu] {
        if (!m_profileMenu) {
            m_profileMenu = new BCMenu(this);
            connect(m_profileMenu, &BCMenu::commandChosen, this,
                    [this](int id) {
                        startDeviceWork([this, id] { m_profiles->ChooseProfileMenuItem(id); });
                    });
        }
        m_profileMenu->removeAll();
        for (const auto& item : menu.items) {
            if (item.separator)
                m_profileMenu->appendSeparator();
            else
                m_profileMenu->appendItem(item.command, Q(item.text));
        }
        m_profileMenu->checkItemAt(menu.checkedPosition, true);
        if (CProfileFileButton* b = profileFileButton()) {
            b->setCaption(Q(menu.caption));
            b->setToolTip(Q(menu.tooltip));
        }
    });
}

void COrvaneDlg::checkProfileButton(int index)
{
    postToWindow([this, index] {
        for (int i = 0; i < 3; ++i)
            if (CPngButton* b = button(control::Profile1 + i))
                b->setCheckedState(i == index);
    });
}

void COrvaneDlg::readLightingState(bool deviceDetected)
{
    m_lighting->readLightingState(deviceDetected);
}

bool COrvaneDlg::colourSetsOffered() const
{
    return m_lighting->positionOf(UserColours) >= 0;
}

void COrvaneDlg::reloadColourSets()
{
    m_lighting->fillColourSetList();
    m_lighting->loadColourSet();
}

bool COrvaneDlg::lightingView() const
{
    return m_mirror->lightingView.load();
}

void COrvaneDlg::leaveLightingView()
{
    if (!m_mirror->lightingView)
        return;
    runOnWindow([this] {
        if (m_mirror->lightingView)
            toggleLightingView();
    });
}

void COrvaneDlg::resetLighting()
{
    runOnWindow([this] {
        // The model sends the selection of code 1 with the reset record; the panel runs the
        // rest of that selection: key colours cleared, controls moved and shown, the preview
        // started over.
        m_lighting->resetLighting();
        std::vector<PanelStep> steps =
            OnEffectSelected(1, m_lighting->direction(), m_lighting->randomColour());
        std::erase_if(steps, [](const PanelStep& step) {
            return step.kind == PanelStepKind::SendEffectSelection;
        });
        runPanelSteps(steps, -1);
        refreshLightingPanel();
    });
}

void COrvaneDlg::recomputeBaseFlags()
{
    m_lighting->recomputeBaseFlags();
}

void COrvaneDlg::profileStoreCreated()
{
    m_lighting->seedProfileStore(m_context.user.profileStore());
}

// --- Device work off the window thread ----------------------------------------------------

void COrvaneDlg::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
    if (!busy && m_rereadAfterBusy) {
        m_rereadAfterBusy = false;
        m_rereadTimer.start(0);
    }
    // The busy picture appears 100 ms after the start and goes 100 ms after the end.
    const uint32_t message = busy ? BusyStartMessage : BusyStopMessage;
    QTimer::singleShot(100, this, [this, message] { onBusyMessage(message); });
}

void COrvaneDlg::onBusyMessage(uint32_t message)
{
    if (!m_busyPicture)
        return;
    if (message == BusyStopMessage) {
        m_busyTimer.stop();
        m_busyPicture->hide();
        return;
    }
    ++m_busyShows;
    m_busyPicture->show();
    m_busyTimer.start();
}

void COrvaneDlg::waitUntilIdle()
{
    if (!m_busy || m_closing)
        return;
    QEventLoop loop;
    const auto done = connect(this, &COrvaneDlg::busyChanged, &loop, [&loop](bool busy) {
        if (!busy)
            loop.quit();
    });
    if (m_busy)
        loop.exec();
    disconnect(done);
}

void COrvaneDlg::startDeviceWork(std::function<void()> work)
{
    if (QThread::currentThread() != thread()) {
        postToWindow([this, work = std::move(work)]() mutable { startDeviceWork(std::move(work)); });
        return;
    }
    if (m_closing)
        return;
    // The window is busy from now until the queue is empty again; work asked for meanwhile
    // waits its turn instead of being dropped.
    ++m_pendingWork;
    setBusy(true);
    {
        std::lock_guard<std::mutex> lock(m_workLock);
        m_work.push_back(std::move(work));
    }
    m_workReady.notify_one();
    if (!m_worker.joinable())
        m_worker = std::thread([this] { workerLoop(); });
}

void COrvaneDlg::workerLoop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_workLock);
            m_workReady.wait(lock, [this] { return m_closing.load() || !m_work.empty(); });
            if (m_closing)
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
        postToWindow([this] {
            if (--m_pendingWork == 0)
                setBusy(false);
            refreshLightingPanel();
            markAssignedKeys();
        });
    }
}

bool COrvaneDlg::idle() const
{
    return m_pendingWork == 0 && !m_busy;
}

void COrvaneDlg::apply()
{
    startDeviceWork([this] { m_profiles->Apply(); });
}

void COrvaneDlg::restoreFrom(const std::string& path)
{
    startDeviceWork([this, path] { m_profiles->Restore(path); });
}

bool COrvaneDlg::backupTo(const std::string& path)
{
    if (m_profiles->Backup(path))
        return true;
    m_prompter->message(FormatText(m_texts->text("WRITE_FAILED_BACKUP"), {FormatArg(path)}));
    return false;
}

// --- Commands --------------------------------------------------------------------------

void COrvaneDlg::onCommand(int id)
{
    if (const auto rate = ReportRateFromControl(id)) {
        onReportRate(*rate);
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
    case command::ExitFromMenu:
    case control::Close:
        onExit();
        break;
    case command::About:
    case command::SystemAbout:
        showAbout();
        break;
    case command::ProfileMenu:
        showProfileMenu(QCursor::pos());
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
        openKeySettings(GKeyControls[8]);
        break;
    case control::Profiles:
        if (!m_busy)
            openProfileDialog();
        break;
    case control::DefaultButton:
        startDeviceWork([this, codes = shownEntryCodes()] { m_profiles->Default(codes); });
        break;
    case control::Menu:
        showMenu144();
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
        applyFlip();
        break;
    case control::Link:
        openAddress(m_link1121);
        break;
    case control::Network:
        openAddress(NetworkUrl);
        break;
    case control::Facebook:
        openAddress(FacebookUrl);
        break;
    case control::Twitter:
        openAddress(TwitterUrl);
        break;
    default:
        break;
    }
}

void COrvaneDlg::onOpen()
{
    if (m_mirror->deviceCount.load() > 0) {
        setWindowFlag(Qt::Tool, false);
        showNormal();
        raise();
        activateWindow();
    } else {
        m_prompter->message(m_texts->text("MAIN_NO_DEVICE_PROMPT"));
    }
}

void COrvaneDlg::stopWaiting()
{
    if (m_qtPrompter)
        m_qtPrompter->shutDown();
    if (m_link)
        m_link->abort();
}

bool COrvaneDlg::requestExit(std::chrono::milliseconds limit)
{
    if (QThread::currentThread() == thread()) {
        onExit();
        return true;
    }
    stopWaiting();
    QMetaObject::invokeMethod(this, [this] { onExit(); }, Qt::QueuedConnection);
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
    closeChildren();
    if (m_updateDlg && m_updateDlg->isVisible())
        m_updateDlg->onCancelUpdate();
    if (m_context.instance)
        m_context.instance->release();
    m_events->close();
    if (m_tray) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
    {
        std::lock_guard<ImageLock> lock(m_context.imageLock);
        ReleaseImage(m_image);
    }
    {
        std::lock_guard<CommitLock> lock(m_context.commitLock);
        m_committed.macros.clear();
        m_committed.stringArea.clear();
        m_committed.body = ProfileBody{};
        m_committed.empty = true;
    }
}

void COrvaneDlg::closeChildren()
{
    if (m_about) {
        m_about->hide();
        m_about->deleteLater();
        m_about = nullptr;
    }
    if (Orvane_DlgComposite* keySettings = Orvane_DlgComposite::openDialog())
        keySettings->onCancel();
    if (m_profileDlg && m_profileDlg->isOpen())
        m_profileDlg->onCancel();
    if (m_effectList && m_effectList->isVisible())
        m_effectList->setFocus();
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

void COrvaneDlg::showProfileMenu(const QPoint& at)
{
    if (m_profileMenu)
        m_profileMenu->popup(at);
}

void COrvaneDlg::openProfileDialog()
{
    ProfileDialogContext context;
    context.profiles = m_profiles.get();
    context.texts = m_texts.get();
    context.prompter = m_prompter;
    context.settingsFile = UserSettings::InConfigFolder(m_context.user.configFolder()).file();
    context.openHelp = [this] { openAddress(HelpPageUrl(m_context.program)); };
    context.runDeviceWork = [this](std::function<void()> work) {
        if (m_busy || m_closing)
            return false;
        startDeviceWork(std::move(work));
        return true;
    };
    m_profileDlg->setContext(std::move(context));
    m_profileDlg->setDeviceBusy(m_busy);
    m_profileDlg->run();
}

void COrvaneDlg::openUpdateDialog()
{
    if (!m_firmwareUpdate) {
        m_firmwareUpdate = std::make_unique<FirmwareUpdate>(
            *m_link, *m_prompter,
            [this](const std::filesystem::path& path) {
                // An Apply or a reload holds the image lock and may wait for a message box
                // on this thread: it finishes first, with the window running meanwhile.
                waitUntilIdle();
                return !m_closing && m_profiles->Backup(path);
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

void COrvaneDlg::showMenu144()
{
    BCMenu menu(this);
    for (const MenuText& item : Menu144Texts)
        menu.appendItem(item.command, Q(Menu144Text(item.command, *m_texts)));
    CPngButton* b = button(control::Menu);
    const int chosen = menu.track(b ? b->mapToGlobal(QPoint(0, b->height())) : QCursor::pos());
    const QString filter = "Profile files (*.orv);;All files (*)";
    if (chosen == command::Restore) {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), filter);
        if (!path.isEmpty())
            restoreFrom(path.toStdString());
    } else if (chosen == command::Backup) {
        QFileDialog dialog(this, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("orv");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            backupTo(dialog.selectedFiles().first().toStdString());
    } else if (chosen != 0) {
        onCommand(chosen);
    }
}

void COrvaneDlg::onProfileButton(int index)
{
    // The switch may ask, apply and write: it runs on the worker, after any work before it.
    startDeviceWork([this, index] { m_profiles->PressProfileButton(index); });
}

void COrvaneDlg::onReportRate(int k)
{
    if (lightingInputBlocked())
        return;
    const auto marks = ReportRateMarks(k);
    for (int i = 0; i < ReportRateButtonCount; ++i)
        if (CPngButton* b = button(ReportRateControls[static_cast<size_t>(i)]))
            b->setCheckedState(marks[static_cast<size_t>(i)]);
    m_lighting->setReportRate(k);
}

void COrvaneDlg::applyFlip()
{
    const bool flipped =
        FlipSetting(UserSettings::InConfigFolder(m_context.user.configFolder())).flipped();
    for (int id = 1010; id <= 1013; ++id)
        if (CPngButton* b = button(id))
            b->setEnabled(!flipped);
    for (int d = 0; d < 6; ++d)
        if (CPngButton* b = button(control::FirstD + d))
            b->setEnabled(flipped);
    if (CPngButton* b = button(control::FlipIndicator)) {
        // A disabled indicator: its state face shows as it is, undimmed.
        const QImage face =
            flipped ? m_surfaces.surface(ArrowImage) : m_surfaces.surface(NormalImage);
        b->setSurfaces({face, face, face, face, m_surfaces.surface(DisabledImage)});
        b->update();
    }
}

void COrvaneDlg::applyLanguage(int index)
{
    if (m_about)
        m_about->applyLanguage(index);
    if (Orvane_DlgComposite* keySettings = Orvane_DlgComposite::openDialog())
        keySettings->dispatch(KeySettingsLangMessage, KeySettingsLangTag, index);
    setWindowTitle(Q(m_texts->LoadText("MAIN_CAPTION", index)));
    for (const auto& t : ButtonTexts)
        if (CPngButton* b = button(t.id))
            b->setText(Q(m_texts->LoadText(t.key, index)));
    for (const auto& t : ButtonTips)
        if (CPngButton* b = button(t.id))
            b->setToolTip(Q(m_texts->LoadText(t.key, index)));
    for (const auto& l : PanelLabels)
        if (auto* label = qobject_cast<QLabel*>(m_panel[l.id]))
            label->setText(Q(m_texts->LoadLightText(l.text, index)));
    refreshLightingPanel();
    if (m_mirror->lightingView.load() && selectedEffectCode() == UserColours)
        paintAllKeys();
}

// --- Keys -------------------------------------------------------------------------------

CPngButton* COrvaneDlg::button(int controlId) const
{
    const auto it = m_buttons.find(controlId);
    return it == m_buttons.end() ? nullptr : it->second;
}

CProfileFileButton* COrvaneDlg::profileFileButton() const
{
    return qobject_cast<CProfileFileButton*>(button(control::Profiles));
}

QWidget* COrvaneDlg::panelControl(int controlId) const
{
    const auto it = m_panel.find(controlId);
    return it == m_panel.end() ? nullptr : it->second;
}

std::vector<uint16_t> COrvaneDlg::shownEntryCodes() const
{
    std::vector<uint16_t> codes;
    for (const KeyButton& key : KeyButtons())
        codes.push_back(ButtonEntryCode(key.scanCode));
    const bool pageB = m_mirror->gKeyPage() != 0;
    for (int j = 0; j < GKeysPerPage; ++j)
        codes.push_back(GKeyEntryCode(j, pageB));
    return codes;
}

void COrvaneDlg::onKeyButton(int controlId)
{
    if (m_busy)
        return;
    if (controlId >= control::FirstD && controlId < control::FirstD + 6)
        return;
    const bool view = m_mirror->lightingView.load();
    // Fn only takes part in painting.
    if (controlId == FnControl) {
        if (view)
            paintOneKey(controlId);
        return;
    }
    if (view) {
        paintOneKey(controlId);
        return;
    }
    openKeySettings(controlId);
}

int COrvaneDlg::selectedEffectCode() const
{
    if (!m_effectList || m_effectList->currentIndex() < 0)
        return -1;
    return m_effectList->currentData().toInt();
}

void COrvaneDlg::paintOneKey(int controlId)
{
    if (!m_lighting->paintKey(controlId, selectedEffectCode()))
        return;
    for (const KeyColour& k : m_lighting->overlays())
        if (k.controlId == controlId)
            if (CPngButton* b = button(controlId))
                b->setOverlay(k.colour, 50, true);
}

int COrvaneDlg::openKeySettings(int controlId)
{
    const bool macro = controlId == GKeyControls[8];
    uint16_t entryCode = 0;
    const int g = GKeyIndex(controlId);
    if (g >= 0) {
        entryCode = GKeyEntryCode(g, m_mirror->gKeyPage() != 0);
    } else if (const KeyButton* key = FindKeyButtonByControl(controlId)) {
        entryCode = ButtonEntryCode(key->scanCode);
    } else {
        return -1;
    }
    // A profile switch waiting or running on the worker would change the group under the
    // dialog: the key waits until the window is idle again.
    if (m_pendingWork > 0)
        return 0;
    CPngButton* clicked = button(controlId);
    ButtonSurfaces saved;
    if (clicked) {
        saved = clicked->surfaces();
        const QImage normal = m_surfaces.surface(NormalImage);
        const QImage hover = m_surfaces.surface(HoverImage);
        clicked->setSurfaces({hover, hover, m_surfaces.surface(PressedImage), hover, normal});
        clicked->update();
    }
    m_keySettingsOpen = true;
    if (m_keySettingsOpener)
        m_keySettingsOpener(controlId, entryCode, macro);
    else
        runKeySettingsDialog(clicked, entryCode, macro);
    m_keySettingsOpen = false;
    if (clicked) {
        clicked->setSurfaces(saved);
        clicked->update();
    }
    markAssignedKeys();
    return 1;
}

void COrvaneDlg::runKeySettingsDialog(const CPngButton* clicked, uint16_t entryCode, bool macro)
{
    // The record-delays choice lives with the other per-user settings of the program.
    const UserSettings settings = UserSettings::InConfigFolder(m_context.user.configFolder());
    KeySettingsRequest request;
    request.image = &m_image;
    request.imageLock = &m_context.imageLock;
    request.texts = m_texts.get();
    request.prompter = m_prompter;
    request.settings = &settings;
    request.profile = static_cast<size_t>(std::clamp(m_mirror->currentProfile.load(), 0, 2));
    request.entryCode = entryCode;
    request.macroEditMode = macro;
    request.macroCapacity = m_mirror->macroCapacity.load();
    if (clicked)
        request.keyButtonRect = QRect(clicked->mapToGlobal(QPoint(0, 0)), clicked->size());
    request.skinFolder = skinFolder();
    request.languageIndex = m_texts->GetLanguageIndex();
    const bool applied =
        m_keySettingsRunner ? m_keySettingsRunner(request) : OpenKeySettings(this, request);
    if (applied)
        m_profiles->setModified(true);
}

void COrvaneDlg::markAssignedKeys()
{
    if (QThread::currentThread() != thread()) {
        postToWindow([this] { markAssignedKeys(); });
        return;
    }
    if (!m_profiles || m_mirror->lightingView)
        return;
    const int profile = m_mirror->currentProfile.load();
    const bool pageB = m_mirror->gKeyPage() != 0;
    std::lock_guard<ImageLock> lock(m_context.imageLock);
    const KeyEntry* group = m_image.body.group(static_cast<size_t>(profile));
    auto mark = [&](int id, uint16_t entryCode) {
        CPngButton* b = button(id);
        if (!b)
            return;
        const KeyEntry& entry = group[entryCode];
        const AssignmentSummaryText summary =
            AssignmentSummary(*m_texts, SummaryKeyForEntry(entryCode), entry, m_image.macros);
        b->setToolTip(Q(summary.text));
        b->setMarked(entry.kind != 0);
    };
    for (const KeyButton& key : KeyButtons())
        mark(key.controlId, ButtonEntryCode(key.scanCode));
    for (int j = 0; j < GKeysPerPage; ++j)
        mark(GKeyControls[static_cast<size_t>(j)], GKeyEntryCode(j, pageB));
    applyFlip();
}

void COrvaneDlg::refreshGKeyMarks()
{
    const int profile = m_mirror->currentProfile.load();
    const bool pageB = m_mirror->gKeyPage() != 0;
    std::lock_guard<ImageLock> lock(m_context.imageLock);
    const KeyEntry* group = m_image.body.group(static_cast<size_t>(profile));
    for (int j = 0; j < GKeysPerPage; ++j)
        if (CPngButton* b = button(GKeyControls[static_cast<size_t>(j)]))
            b->setMarked(group[GKeyEntryCode(j, pageB)].kind != 0);
}

void COrvaneDlg::clearKeyColours()
{
    for (int id : colourKeyControls())
        if (CPngButton* b = button(id)) {
            b->setOverlay(0, 50, false);
            b->setMarked(false);
        }
}

void COrvaneDlg::paintAllKeys()
{
    for (const KeyColour& k : m_lighting->overlays())
        if (CPngButton* b = button(k.controlId))
            b->setOverlay(k.colour, 50, true);
}

// --- Lighting panel ---------------------------------------------------------------------

void COrvaneDlg::setPanelPicture(int controlId, const std::string& name)
{
    if (auto* p = qobject_cast<PictureLabel*>(panelControl(controlId)))
        p->setPicture(picture(Q(name)), Q(name));
}

void COrvaneDlg::setDirectionPictures(int code, int direction)
{
    const DirectionPictures files = DirectionPictureFiles(code, direction);
    setPanelPicture(panel::DirectionFirst, files.first);
    setPanelPicture(panel::DirectionSecond, files.second);
}

void COrvaneDlg::hidePanel()
{
    for (int id : PanelControls())
        if (QWidget* w = panelControl(id))
            w->hide();
    for (CEditBox* box : m_numbers)
        if (box)
            box->hide();
}

void COrvaneDlg::showEffectControls(int code)
{
    // Without a list of effects there is nothing the controls could edit.
    if (!m_effectList || m_effectList->count() == 0) {
        hidePanel();
        return;
    }
    for (int id : PanelControls())
        if (QWidget* w = panelControl(id))
            w->setVisible(IsControlVisible(code, id));
    const bool numbers = ColourNumbersVisible(code);
    for (CEditBox* box : m_numbers)
        if (box)
            box->setVisible(numbers);
    showColourNumbers();
}

bool COrvaneDlg::ColourNumbersVisible(int code)
{
    return IsControlVisible(code, panel::SingleColourButton) ||
           IsControlVisible(code, panel::ReactionButton) ||
           IsControlVisible(code, panel::UserColourButton);
}

uint32_t COrvaneDlg::shownColour() const
{
    // The single and reaction colours are always chosen together; with per-key colours the
    // colour in hand is the paint colour.
    return m_lighting->effect() == UserColours ? m_lighting->paintColour()
                                               : m_lighting->breathColour();
}

void COrvaneDlg::showColourNumbers()
{
    const uint32_t colour = shownColour();
    const int parts[] = {ColourRed(colour), ColourGreen(colour), ColourBlue(colour)};
    for (size_t i = 0; i < m_numbers.size(); ++i)
        if (CEditBox* box = m_numbers[i])
            box->setText(QString::number(parts[i]));
}

void COrvaneDlg::refreshLightingPanel()
{
    if (QThread::currentThread() != thread()) {
        postToWindow([this] { refreshLightingPanel(); });
        return;
    }
    if (!m_lighting || !m_effectList)
        return;
    // The arrival reload is rewriting the lighting state off this thread; it refreshes the
    // panel when it is done.
    if (m_busy)
        return;
    const int effect = m_lighting->effect();
    {
        QSignalBlocker block(m_effectList);
        m_effectList->clear();
        for (int code : m_lighting->effectCodes())
            m_effectList->addItem(Q(m_lighting->effectName(code)), code);
        m_effectList->setCurrentIndex(m_lighting->positionOf(effect));
    }
    const int bp = BrightnessSliderPosition(m_lighting->brightness());
    const int sp = SpeedSliderPosition(m_lighting->speed());
    m_brightness->setPosition(bp);
    m_brightness->setChannel(picture(Q(BrightnessPicture(bp))));
    m_speed->setPosition(sp);
    m_speed->setChannel(picture(Q(SpeedPicture(sp))));
    for (int i = 0; i < 3; ++i) {
        const std::string key = DirectionSkinKeys(effect)[static_cast<size_t>(i)];
        const int id = i == 0 ? panel::DirectionLabel
                              : (i == 1 ? panel::DirectionFirst : panel::DirectionSecond);
        if (QWidget* w = panelControl(id))
            MoveControl(*w, layout(), skin::ButtonSection, key);
    }
    setDirectionPictures(effect, m_lighting->direction());
    setPanelPicture(panel::SingleColourful, ColourfulPicture(m_lighting->randomColour()));
    setPanelPicture(panel::ReactionColourful, ColourfulPicture(m_lighting->randomColour()));
    for (int k = 0; k < 4; ++k)
        setPanelPicture(panel::ChoiceRed + k,
                        ColourChoicePicture(k, k == m_lighting->colourChoice()));
    static_cast<CSkinColorButton*>(m_panel[panel::SingleColourButton])
        ->setColour(m_lighting->breathColour());
    static_cast<CSkinColorButton*>(m_panel[panel::ReactionButton])
        ->setColour(m_lighting->reactionColour());
    {
        QSignalBlocker block(m_colourSetList);
        m_colourSetList->clear();
        for (const std::string& name : m_lighting->setNames())
            m_colourSetList->addItem(Q(name));
    }
    showColourSetState();
    const auto marks = ReportRateMarks(m_lighting->reportRate());
    for (int i = 0; i < ReportRateButtonCount; ++i)
        if (CPngButton* b = button(ReportRateControls[static_cast<size_t>(i)]))
            b->setCheckedState(marks[static_cast<size_t>(i)]);
    const bool view = m_mirror->lightingView.load();
    setPanelPicture(panel::DengSwitch, LightingSwitchPicture(view));
    if (view)
        showEffectControls(effect);
    else
        hidePanel();
    panelControl(panel::DengSwitch)->show();
    panelControl(panel::DengLabel)->show();
}

void COrvaneDlg::runPanelSteps(const std::vector<PanelStep>& steps, int position)
{
    for (const PanelStep& step : steps) {
        switch (step.kind) {
        case PanelStepKind::ClearKeyColours:
            clearKeyColours();
            break;
        case PanelStepKind::MoveDirectionControls: {
            const int ids[] = {panel::DirectionLabel, panel::DirectionFirst,
                               panel::DirectionSecond};
            const char* keys[] = {"CONTROL_BLFXStatic", "CONTROL_BLFXLStaPic",
                                  "CONTROL_BLFXRStaPic"};
            for (int i = 0; i < 3; ++i)
                if (QWidget* w = panelControl(ids[i]))
                    MoveControl(*w, layout(), skin::ButtonSection, keys[i] + step.text);
            break;
        }
        case PanelStepKind::SetDirectionPictures:
            setPanelPicture(panel::DirectionFirst, step.text);
            setPanelPicture(panel::DirectionSecond, step.text2);
            break;
        case PanelStepKind::SendEffectSelection:
            m_lighting->selectEffect(position);
            break;
        case PanelStepKind::PaintAllKeys:
            paintAllKeys();
            break;
        case PanelStepKind::ResetPreview:
            m_preview.reset();
            break;
        case PanelStepKind::SetEffect:
            break; // the model keeps the code it sent
        case PanelStepKind::ShowEffectControls:
            showEffectControls(step.value);
            break;
        case PanelStepKind::HidePanel:
            hidePanel();
            break;
        case PanelStepKind::WriteDengCheck:
            m_lighting->setLightingView(step.text == "1");
            break;
        case PanelStepKind::ShowSwitchPicture:
            setPanelPicture(panel::DengSwitch, step.text);
            break;
        case PanelStepKind::MarkAssignedKeys:
            markAssignedKeys();
            break;
        case PanelStepKind::ShowBaseColour:
            static_cast<CSkinColorButton*>(m_panel[panel::BaseColourButton])
                ->setColour(m_lighting->baseColour());
            break;
        }
    }
}

void COrvaneDlg::showColourSetState()
{
    {
        QSignalBlocker block(m_colourSetList);
        m_colourSetList->setCurrentIndex(m_lighting->colourSet());
    }
    static_cast<CSkinColorButton*>(m_panel[panel::UserColourButton])
        ->setColour(m_lighting->paintColour());
    static_cast<CSkinColorButton*>(m_panel[panel::BaseColourButton])
        ->setColour(m_lighting->baseColour());
    showToolPictures(m_lighting->paintTool());
    if (m_lighting->effect() == UserColours)
        showColourNumbers();
}

void COrvaneDlg::showToolPictures(int tool)
{
    setPanelPicture(panel::ToolPaint, tool == 0 ? "user1down.bmp" : "user1up.bmp");
    setPanelPicture(panel::ToolBase, tool == 1 ? "user2down.bmp" : "user2up.bmp");
}

void COrvaneDlg::onColourSetChosen(int index)
{
    if (lightingInputBlocked()) {
        refreshLightingPanel();
        return;
    }
    m_lighting->chooseColourSet(index);
    showColourSetState();
    paintAllKeys();
}

void COrvaneDlg::commitColourSetName()
{
    if (lightingInputBlocked() || !m_colourSetList)
        return;
    const int set = m_lighting->colourSet();
    const QString name = m_colourSetList->currentText();
    if (set < 0 || set >= m_colourSetList->count() || name == m_colourSetList->itemText(set))
        return;
    m_lighting->renameColourSet(name.toStdString());
    QSignalBlocker block(m_colourSetList);
    m_colourSetList->removeItem(set);
    m_colourSetList->insertItem(set, name);
    m_colourSetList->setCurrentIndex(set);
}

bool COrvaneDlg::lightingInputBlocked() const
{
    return m_busy;
}

void COrvaneDlg::onEffectSelected(int position)
{
    if (lightingInputBlocked()) {
        refreshLightingPanel();
        return;
    }
    const std::vector<int> codes = m_lighting->effectCodes();
    if (position < 0 || position >= static_cast<int>(codes.size()))
        return;
    const int code = codes[static_cast<size_t>(position)];
    runPanelSteps(OnEffectSelected(code, m_lighting->direction(), m_lighting->randomColour()),
                  position);
}

void COrvaneDlg::toggleLightingView()
{
    const auto show = [this](const LightingViewToggle& toggle) {
        m_mirror->lightingView = toggle.lightingView;
        runPanelSteps(toggle.steps, -1);
        m_preview.reset();
    };
    if (m_mirror->lightingView.load()) {
        show(ToggleLightingView(true, m_lighting->effect(), nullptr));
        return;
    }
    // Turning the view on settles unapplied changes through a profile switch, which may ask
    // and apply: it runs on the worker, and the view follows once it is done.
    startDeviceWork([this, show] {
        const bool selected = m_profiles->SelectProfile(m_mirror->currentProfile.load());
        postToWindow([this, show, selected] {
            if (m_mirror->lightingView.load())
                return;
            show(ToggleLightingView(false, m_lighting->effect(),
                                    [selected] { return selected; }));
        });
    });
}

void COrvaneDlg::onSlider(int controlId, int position)
{
    if (lightingInputBlocked()) {
        refreshLightingPanel();
        return;
    }
    if (controlId == panel::BrightnessSlider) {
        const SliderMove move = BrightnessSliderMoved(position, m_lighting->brightness());
        if (move.send)
            m_lighting->setBrightness(position);
        m_brightness->setChannel(picture(Q(move.picture)));
    } else if (controlId == panel::SpeedSlider) {
        const SliderMove move = SpeedSliderMoved(position, m_lighting->speed());
        if (move.send)
            m_lighting->setSpeedPosition(position);
        m_speed->setChannel(picture(Q(move.picture)));
    }
}

void COrvaneDlg::onPicture(int controlId)
{
    if (m_busy)
        return;
    switch (controlId) {
    case panel::DengSwitch:
        toggleLightingView();
        return;
    case panel::DirectionFirst:
    case panel::DirectionSecond:
        m_lighting->setDirection(controlId == panel::DirectionFirst);
        setDirectionPictures(m_lighting->effect(), m_lighting->direction());
        return;
    case panel::SingleColourful:
    case panel::ReactionColourful:
        m_lighting->toggleRandomColour(controlId == panel::ReactionColourful);
        setPanelPicture(panel::SingleColourful, ColourfulPicture(m_lighting->randomColour()));
        setPanelPicture(panel::ReactionColourful, ColourfulPicture(m_lighting->randomColour()));
        return;
    case panel::ToolPaint:
    case panel::ToolBase:
        m_lighting->chooseTool(controlId == panel::ToolBase ? 1 : 0);
        showToolPictures(m_lighting->paintTool());
        return;
    default:
        break;
    }
    if (controlId >= panel::ChoiceRed && controlId <= panel::ChoiceBlue) {
        const int k = controlId - panel::ChoiceRed;
        m_lighting->setColourChoice(k);
        for (int i = 0; i < 4; ++i)
            setPanelPicture(panel::ChoiceRed + i, ColourChoicePicture(i, i == k));
    }
}

// --- Timers -----------------------------------------------------------------------------

void COrvaneDlg::onPreviewTick()
{
    if (m_mirror->lightingView.load() && !m_busy) {
        PreviewInput input;
        input.lightingView = true;
        input.effect = m_lighting->effect();
        input.direction = m_lighting->direction();
        input.randomColour = m_lighting->randomColour();
        input.colour = m_lighting->breathColour();
        input.userColours = m_lighting->userColours();
        if (m_preview.tick(input, m_frame) == TickResult::Drawn) {
            ++m_previewTicks;
            for (size_t i = 0; i < m_previewButtons.size(); ++i) {
                if (CPngButton* b = m_previewButtons[i]) {
                    const auto& key = m_frame.keys[static_cast<size_t>(i)];
                    b->setOverlay(key.colour, 50, key.on);
                }
            }
        }
    }
    // The preview is drawn only on screen: hidden in the tray the program does not wake for
    // it; showing the window resumes the ticks where they stopped.
    if (!m_closing && isVisible())
        m_previewTimer.start(m_context.previewMs);
}

void COrvaneDlg::lightingWriteFailed(int rc)
{
    // Without a keyboard the window hides, and the next arrival reads the lighting again: a
    // write that found no keyboard (the colour row of an arrival cut short by an unplug, say)
    // is not news to the user.
    if (m_closing || rc == result::NoDevice)
        return;
    // The panel shows what the keyboard holds again, not the change it refused.
    m_rereadTimer.start(0);
    // One box tells of a burst of failures (a slider dragged while the keyboard is pulled).
    if (m_lightingFailureShown)
        return;
    m_lightingFailureShown = true;
    m_prompter->message(FormatText(m_texts->text("LIGHTING_WRITE_FAILED"), {DescribeResult(rc)}));
    m_lightingFailureShown = false;
}

void COrvaneDlg::colourFileFailed(const std::filesystem::path& path)
{
    // One box at a time, as for the keyboard's lighting writes: every paint rewrites the file.
    if (m_closing || m_colourFileFailureShown)
        return;
    m_colourFileFailureShown = true;
    m_prompter->message(
        FormatText(m_texts->text("COLOUR_FILE_WRITE_FAILED"), {FormatArg(path.string())}));
    m_colourFileFailureShown = false;
}

void COrvaneDlg::onLightingReread()
{
    // A notification during the arrival reload is read again once the reload is done.
    if (m_busy) {
        m_rereadAfterBusy = true;
        return;
    }
    m_lighting->readLightingState(false);
    applyLanguage(m_texts->GetLanguageIndex());
}

// --- Tray -------------------------------------------------------------------------------

void COrvaneDlg::buildTray()
{
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return; // without a tray the program runs on; a second start opens the window
    m_tray = new QSystemTrayIcon(this);
    if (m_trayIconId == 0)
        m_trayIconId = tray_icon::NoKeyboard;
    m_tray->setIcon(QIcon(Q((m_context.program.programFolder() / "Icons" /
                             ("tray_" + std::to_string(m_trayIconId) + ".png"))
                                .string())));
    m_tray->setToolTip(Q(m_texts->text("KEYBOARD_TRAY_DESC")).left(127));
    m_trayMenu = new BCMenu(this);
    m_trayMenu->appendItem(command::Open, "MENU_11");
    m_trayMenu->appendItem(command::About, "MENU_22");
    m_trayMenu->appendItem(command::Exit, "MENU_33");
    m_trayMenu->setDefaultAction(m_trayMenu->itemByCommand(command::Open));
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        m_trayMenu->setItemText(command::Open, Q(m_texts->text("MENU_11")));
        m_trayMenu->setItemText(command::About, Q(m_texts->text("MENU_22")));
        m_trayMenu->setItemText(command::Exit, Q(m_texts->text("MENU_33")));
        activateWindow();
    });
    connect(m_trayMenu, &BCMenu::commandChosen, this, &COrvaneDlg::onCommand);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            dispatchMessage(tray::CallbackMessage, tray::IconId, tray::LeftDoubleClick);
    });
    m_tray->show();
}

// --- Keyboard filter --------------------------------------------------------------------

bool COrvaneDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The window never closes by keyboard; Enter in the colour set's name ends the
            // rename.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                if (key != Qt::Key_Escape && event->type() == QEvent::KeyPress &&
                    m_colourSetList && widget == m_colourSetList->lineEdit())
                    commitColourSetName();
                return true;
            }
            const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                               key == Qt::Key_Down;
            if (arrow && m_effectList && m_effectList->hasFocus())
                return true;
        }
    }
    return CBaseDialog::eventFilter(watched, event);
}

void COrvaneDlg::releaseHiddenPictures()
{
    if (isVisible() || m_surfaces.isReleased())
        return;
    releaseBackground();
    ReleaseWindowSurfaces(*this, m_surfaces);
    ReturnFreeMemory();
}

void COrvaneDlg::hideEvent(QHideEvent* event)
{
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
        // The decoders' working copies are gone again.
        ReturnFreeMemory();
    }
    CBaseDialog::showEvent(event);
    if (m_previewRunning && !m_closing && !m_previewTimer.isActive())
        m_previewTimer.start(m_context.previewMs);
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
