#include "QtWindowServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QLabel>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestApp.h"
#include "TestSupport.h"
#include "orvUtil.h"
#include "ScopedEnvironment.h"
#include "SettingsStoreTestSupport.h"
#include "TitleBarTestSupport.h"

namespace {

// The desktop's handlers are replaced by a recorder; everything else is the real service.
class RecordingServices : public QtWindowServices {
public:
  std::vector<QUrl> opened;
  bool openResult = true;

protected:
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return openResult;
  }
};

// What a message box showed, read while it is open.
struct ShownBox {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// How the person ends the box: a button, the Escape key, or closing it without any button.
constexpr QMessageBox::StandardButton kEscapeKey = QMessageBox::NoButton;
constexpr QMessageBox::StandardButton kClosed = QMessageBox::NoToAll;

void AnswerBox(ShownBox& shown, QMessageBox::StandardButton press) {
  WhenModal([&shown, press] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.icon = box->icon();
    shown.buttons = box->standardButtons();
    if (box->defaultButton()) shown.defaultButton = box->standardButton(box->defaultButton());
    if (press == kEscapeKey) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(box, &escape);
    } else if (press == kClosed) {
      box->reject();
    } else {
      box->button(press)->click();
    }
  });
}

TEST(QtWindowServicesTest, MessageBoxShowsCaptionTextButtonsAndIconAndReturnsTheClick) {
  struct Case {
    orvButtons buttons;
    orvIcon icon;
    QMessageBox::StandardButtons shown;
    QMessageBox::Icon shownIcon;
    QMessageBox::StandardButton first;
    QMessageBox::StandardButton press;
    orvAnswer answer;
  };
  using M = QMessageBox;
  const Case cases[] = {
      {orvButtons::OK, orvIcon::Warning, M::Ok, M::Warning, M::Ok, M::Ok, orvAnswer::OK},
      {orvButtons::OKCancel, orvIcon::Error, M::Ok | M::Cancel, M::Critical, M::Ok, M::Cancel, orvAnswer::Cancel},
      {orvButtons::YesNo, orvIcon::Question, M::Yes | M::No, M::Question, M::Yes, M::No, orvAnswer::No},
      {orvButtons::YesNoCancel, orvIcon::Information, M::Yes | M::No | M::Cancel, M::Information, M::Yes, M::Yes,
       orvAnswer::Yes},
      {orvButtons::RetryCancel, orvIcon::None, M::Retry | M::Cancel, M::NoIcon, M::Retry, M::Retry, orvAnswer::Retry},
      {orvButtons::AbortRetryIgnore, orvIcon::Error, M::Abort | M::Retry | M::Ignore, M::Critical, M::Abort, M::Ignore,
       orvAnswer::Ignore},
      // Leaving a box without choosing never answers Yes.
      {orvButtons::YesNo, orvIcon::Question, M::Yes | M::No, M::Question, M::Yes, kEscapeKey, orvAnswer::No},
      {orvButtons::YesNo, orvIcon::Question, M::Yes | M::No, M::Question, M::Yes, kClosed, orvAnswer::No},
      {orvButtons::YesNoCancel, orvIcon::Question, M::Yes | M::No | M::Cancel, M::Question, M::Yes, kClosed,
       orvAnswer::Cancel},
      {orvButtons::OK, orvIcon::Information, M::Ok, M::Information, M::Ok, kEscapeKey, orvAnswer::OK},
  };
  QtWindowServices services;
  for (const Case& c : cases) {
    ShownBox shown;
    AnswerBox(shown, c.press);
    const orvAnswer answer = services.ShowMessageBox("The file <b>a&b.qdd</b>\nwas not found.", "Quenda Help Error",
                                                     c.buttons, c.icon);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(shown.title, QStringLiteral("Quenda Help Error"));
    EXPECT_EQ(shown.text, QStringLiteral("The file <b>a&b.qdd</b>\nwas not found."));
    EXPECT_EQ(shown.buttons, c.shown);
    EXPECT_EQ(shown.icon, c.shownIcon);
    EXPECT_EQ(shown.defaultButton, c.first);
  }
}

// A question whose first answer throws work away has No as its default button: Return keeps the work.
TEST(QtWindowServicesTest, AMessageBoxCanHaveAnotherDefaultButtonThanTheFirst) {
  using M = QMessageBox;
  // Return presses the default button: the person's answer is the one asked for as the default.
  const struct Case {
    orvButtons buttons;
    orvAnswer defaultAnswer;
    QMessageBox::StandardButton shownDefault;
    orvAnswer answer;
  } cases[] = {{orvButtons::YesNo, orvAnswer::No, M::No, orvAnswer::No},
               {orvButtons::YesNoCancel, orvAnswer::Cancel, M::Cancel, orvAnswer::Cancel},
               // An answer the set lacks leaves the first button the default.
               {orvButtons::OKCancel, orvAnswer::No, M::Ok, orvAnswer::OK}};
  QtWindowServices services;
  for (const Case& c : cases) {
    ShownBox shown;
    AnswerBox(shown, c.shownDefault);
    EXPECT_EQ(services.MessageBox("Do you want to cancel all changes made to this variable?", "Confirm", c.buttons,
                                  orvIcon::Question, c.defaultAnswer),
              c.answer);
    EXPECT_EQ(shown.defaultButton, c.shownDefault);
  }
  // The box a developer looks at, its default button marked.
  auto box = QtWindowServices::BuildMessageBox("Do you want to cancel all changes made to this variable?", "Confirm",
                                               orvButtons::YesNo, orvIcon::Question, nullptr, orvAnswer::No);
  EXPECT_EQ(box->standardButton(box->defaultButton()), M::No);
}

// A file name on a line of its own is never broken: the box grows to hold it, where it would wrap it at
// its usual width.
TEST(QtWindowServicesTest, AMessageBoxKeepsALongPathOnOneLine) {
  // Wider than a box's usual 500 pixels, within three quarters of the test screen's 800.
  const std::string path = "/home/researcher/studies/2026/cohort-follow-up/second-wave/out/complete.results.txt";
  const std::string text = "The following output files already exist:\n\n    " + path +
                           "\n\nDo you want to overwrite this file?\n";
  const auto box = QtWindowServices::BuildMessageBox(text.c_str(), "Confirm", orvButtons::YesNo, orvIcon::Question,
                                                     nullptr);
  box->show();
  PumpEvents();
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  const int pathWidth = label->fontMetrics().horizontalAdvance(QStringLiteral("    ") + QString::fromStdString(path));
  ASSERT_GT(pathWidth, 500);
  EXPECT_GE(label->contentsRect().width(), pathWidth);
  // Its height is that of the text's lines unwrapped: five lines.
  EXPECT_LT(label->height(), label->fontMetrics().lineSpacing() * 7);
  box->hide();
}

// The text of a box without its line breaks and blanks: what the person reads, however it is wrapped.
std::string Letters(const QString& text) {
  std::string letters;
  for (const char c : text.toStdString())
    if (c != '\n' && c != ' ') letters += c;
  return letters;
}

// Every line of a box's text is shown whole, on a screen of any size: the box that says a report could not
// be opened (a long path, the programs tried, a long closing paragraph), as LaunchEditor builds it, and texts
// with paths longer than the box can hold. Qt keeps a box narrower than the screen (on a screen wider than
// 1024 pixels, 480 pixels narrower and at most 1000), so text made wider than that ran past its right edge.
// The checks run in this program started again on offscreen screens of each size.
TEST(QtWindowServicesTest, AMessageBoxShowsEveryLineOfItsTextOnScreensOfEverySize) {
  if (!std::getenv("QUENDA_BOX_SCREEN")) {
    testsupport::TempDir dir;
    for (const char* size : {"800x600", "1280x1024", "1366x768", "1920x1080", "2560x1440"}) {
      SCOPED_TRACE(size);
      const QStringList wh = QString(size).split(u'x');
      const std::string config = dir.file(std::string(size) + ".json");
      testsupport::WriteFile(config, "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": " +
                                         wh[0].toStdString() + ", \"height\": " + wh[1].toStdString() +
                                         ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
      QProcess child;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config));
      environment.insert("QUENDA_BOX_SCREEN", size);
      child.setProcessEnvironment(environment);
      child.setProcessChannelMode(QProcess::MergedChannels);
      child.start(QStringLiteral("/proc/self/exe"),
                  {QStringLiteral("--gtest_filter=QtWindowServicesTest.AMessageBoxShowsEveryLineOfItsTextOnScreensOfEverySize")});
      ASSERT_TRUE(child.waitForFinished(120000));
      const std::string output = child.readAll().toStdString();
      EXPECT_EQ(child.exitCode(), 0) << output;
      EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
    return;
  }
  // In the child: the screen is the size asked for.
  const QStringList wh = QString(std::getenv("QUENDA_BOX_SCREEN")).split(u'x');
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().width(), wh[0].toInt());
  testsupport::ScopedConfigHome config;
  orvScriptedWindowServices scripted;
  const std::string report = "/home/researcher/studies/2026/cohort-follow-up/second-wave/with-a-longer-name/and-more/"
                             "analysis-outputs/complete.report.txt";
  std::string openingFailure;
  {
    orvWindowServicesScope scope{scripted};
    // The desktop's program could not open the report, and $EDITOR runs in a terminal, with none to run in.
    scripted.results = {false};
    testsupport::ScopedEnvironment environment{"VISUAL", "EDITOR", "TERMINAL"};
    environment.Set("EDITOR", "vi");
    LaunchEditor(report.c_str());
    ASSERT_EQ(scripted.messages.size(), 1u);
    ASSERT_EQ(scripted.messages[0].caption, "Error Opening File");
    openingFailure = scripted.messages[0].text;
  }
  const std::string paragraph =
      "Set a text editor that is installed in Quenda's Preferences (Text Editor for Viewing Reports), or open "
      "the file with another program.";
  const struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"the report that could not be opened", openingFailure},
      {"one long paragraph", paragraph},
      {"a path of 60 characters, then a long paragraph", "The file could not be opened:\n\n    " +
                                                             report.substr(0, 60) + "\n\n" + paragraph},
      {"a path without a slash wider than any box", "Can not write to file: /" + std::string(300, 'x') +
                                                        ".results.txt\n\nThis file or its directory are read only."},
  };
  // Paths a little wider than a box's usual text, in a paragraph and before one: the box had them fit, its
  // text left unwrapped, and cut the paragraph at its right edge.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (size_t length = 52; length <= 72; length += 2) {
    const std::string path = "/home/researcher/studies/" + std::string(length - 40, 'a') + "/out.results.txt";
    all.push_back({"a folder in the way", "A folder named " + path + " is in the way of the output file " + path +
                                              ": the analysis writes the file under that name before it puts it "
                                              "in place.  Remove or rename the folder."});
    all.push_back({"a path, then a long paragraph", "The file could not be opened:\n\n    " + path + "\n\n" + paragraph});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.label);
    SCOPED_TRACE(c.text);
    const auto box =
        QtWindowServices::BuildMessageBox(c.text.c_str(), "Error Opening File", orvButtons::OK, orvIcon::Error, nullptr);
    box->show();
    PumpEvents();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    // The label lies within the box, and its height holds all of its lines at its width.
    EXPECT_LE(label->geometry().right(), box->contentsRect().right());
    EXPECT_LE(label->geometry().bottom(), box->contentsRect().bottom());
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    // Unwrapped, every line fits the label's width.
    if (!label->wordWrap()) {
      EXPECT_LE(label->sizeHint().width(), label->width());
    }
    // Broken or not, every letter of the text is there.
    EXPECT_EQ(Letters(box->text()), Letters(QString::fromStdString(c.text)));
    // A path on a line of its own (indented, no blank in it) is shown on that one line: the box never wraps
    // it again inside a name, at a '-' or a '/', where a person would read another name.
    for (const QString& line : box->text().split(u'\n')) {
      if (!line.startsWith(QStringLiteral("    ")) || line.trimmed().contains(u' ')) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    }
    if (const char* folder = std::getenv("QUENDA_SCREENSHOTS"))
      box->grab().save(QString::fromStdString(std::string(folder) + "/box-" + std::getenv("QUENDA_BOX_SCREEN") +
                                              "-" + std::to_string(&c - all.data()) + ".png"));
    box->hide();
  }
}

// A box is as wide as a common desktop's title bar needs to show its caption whole, whatever its text: a
// short text under a long caption (the captions the programs' checks give), buttons of every set, and a
// text long enough to be wrapped under a short caption.
TEST(QtWindowServicesTest, ABoxShowsItsCaptionWholeInACommonTitleBar) {
  const struct Case {
    const char* caption;
    const char* text;
    orvButtons buttons;
  } cases[] = {
      {"Questionnaire Data File Not Specified", "Questionnaire Data File must be specified.\n\n", orvButtons::OK},
      {"Analysis Results File Not Specified", "Analysis Results File must be specified.\n\n", orvButtons::OK},
      {"Error: Single Supplement Not Specified", "Please select a supplement variable.", orvButtons::OK},
      {"Error:  Time Period Format Not Specified", "Please select the time period format for this question.",
       orvButtons::OK},
      {"Recommendations File Name Begins or Ends with a Blank", "Please rename the file.", orvButtons::OK},
      {"Confirm", "Do you want to cancel all changes to Report Options?", orvButtons::YesNo},
      {"Error", "x", orvButtons::OK},
      {"WMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWM", "Wide letters.", orvButtons::YesNoCancel},
      {"Report Rows Left Out",
       "The foods database\n\n    /home/researcher/studies/2026/cohort/foods.csv\n\nhas no column for the "
       "nutrient of this row of the respondent reports, and when you press OK in Report Options it will be left "
       "out of them.",
       orvButtons::OK},
  };
  for (const Case& c : cases) {
    orvShownMessage shown;
    shown.caption = c.caption;
    shown.text = c.text;
    shown.buttons = c.buttons;
    shown.icon = orvIcon::Error;
    testsupport::ExpectBoxCaptionWhole(shown, std::string("caption-") + std::to_string(&c - cases));
  }
}

// A failure is said in the box, where it is read whole, under a caption that fits any title bar; the
// functions it passed through are the box's details. Without a desktop it is a box captioned with the
// message, its text the call path.
TEST(QtWindowServicesTest, AFailureIsSaidInTheBoxWithItsCallPathAsDetails) {
  const std::string message =
      "Line 1 of /home/researcher/studies/2026/cohort-follow-up/foods.csv ends with a carriage return that no line "
      "feed follows: the file's lines end with CR alone, and the lines of a foods database must end with CR LF or LF.";
  const std::string callpath = "ReadHeader() of orvDbFile\r\nOpen() of orvDbFile\r\nFileOpen1Execute() of TformMain";
  const struct Case {
    orvIcon icon;
    const char* caption;
  } cases[] = {{orvIcon::Error, "Error"}, {orvIcon::Warning, "Warning"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const auto box = QtWindowServices::BuildFailureBox(message.c_str(), callpath.c_str(), c.icon, nullptr);
    box->show();
    PumpEvents();
    EXPECT_EQ(box->windowTitle().toStdString(), c.caption);
    EXPECT_EQ(Letters(box->text()), Letters(QString::fromStdString(message)));
    // Its lines as lines, whatever ends them.
    EXPECT_EQ(box->detailedText(), QString::fromStdString(callpath).remove(u'\r'));
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->geometry().right(), box->contentsRect().right());
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    if (const char* folder = std::getenv("QUENDA_SCREENSHOTS"))
      box->grab().save(QString::fromStdString(std::string(folder) + "/box-failure-" + c.caption + ".png"));
    box->hide();
  }
  orvScriptedWindowServices scripted;
  scripted.ShowFailure(message.c_str(), callpath.c_str());
  ASSERT_EQ(scripted.messages.size(), 1u);
  EXPECT_EQ(scripted.messages[0].caption, message);
  EXPECT_EQ(scripted.messages[0].text, callpath);
  EXPECT_TRUE(scripted.messages[0].failure);
}

// "Show Details..." shows the details and nothing more: Enter then presses OK and closes the box, as it does
// before the details are shown, rather than hiding the details again.
TEST(QtWindowServicesTest, EnterAfterShowDetailsPressesOK) {
  const auto box = QtWindowServices::BuildFailureBox("The foods database can not be read.",
                                                     "ReadHeader() of orvDbFile\nOpen() of orvDbFile", orvIcon::Error,
                                                     nullptr);
  box->show();
  PumpEvents();
  QPushButton* details = nullptr;
  for (QPushButton* button : box->findChildren<QPushButton*>())
    if (button->text().startsWith(QStringLiteral("Show Details"))) details = button;
  ASSERT_NE(details, nullptr);
  // As a click of the mouse does, the button takes the focus.
  box->activateWindow();
  details->setFocus();
  details->click();
  PumpEvents();
  EXPECT_TRUE(details->text().startsWith(QStringLiteral("Hide Details"))) << details->text().toStdString();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : details, &enter);
  PumpEvents();
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(box->clickedButton(), box->button(QMessageBox::Ok));
  EXPECT_TRUE(details->text().startsWith(QStringLiteral("Hide Details"))) << details->text().toStdString();
}

TEST(QtWindowServicesTest, FilePickersShowTheirSettingsAndReturnTheChoice) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("survey.qdd"), "[General]\n");
  QtWindowServices services;
  orvFileDialog settings;
  settings.title = "Open Data Dictionary";
  settings.initialFolder = dir.path().string();
  settings.filters = {"Data Dictionary (*.qdd)|*.qdd", "All Files|*.*;*"};

  QStringList filters;
  QString title;
  WhenModal([&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    title = dialog->windowTitle();
    dialog->selectFile(QString::fromStdString(dir.file("survey.qdd")));
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string path;
  ASSERT_TRUE(services.PickOpenFile(settings, path));
  EXPECT_EQ(path, dir.file("survey.qdd"));
  EXPECT_EQ(title, QStringLiteral("Open Data Dictionary"));
  EXPECT_EQ(filters, (QStringList{"Data Dictionary (*.qdd)", "All Files (*.* *)"}));

  WhenModal([] { qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->reject(); });
  path = "unchanged";
  EXPECT_FALSE(services.PickOpenFile(settings, path));
  EXPECT_EQ(path, "unchanged");

  // A save picker adds the default extension to a bare name.
  settings.defaultExtension = "qdd";
  WhenModal([&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(dir.file("new")));
    static_cast<QDialog*>(dialog)->accept();
  });
  ASSERT_TRUE(services.PickSaveFile(settings, path));
  EXPECT_EQ(path, dir.file("new.qdd"));
}

TEST(QtWindowServicesTest, FileDialogsHonourTheOverwritePromptAndMustExist) {
  // Qt's own confirmation and insistence appear exactly when the settings ask for them.
  struct Case {
    const char* name;
    bool save;
    bool overwritePrompt;
    bool mustExist;
    QFileDialog::FileMode mode;
    bool confirms;
  };
  const Case cases[] = {
      {"open, must exist", false, true, true, QFileDialog::ExistingFile, false},
      {"open, may name a new file", false, true, false, QFileDialog::AnyFile, false},
      {"save, asks before overwriting", true, true, false, QFileDialog::AnyFile, true},
      {"save, does not ask", true, false, false, QFileDialog::AnyFile, false},
      {"save never insists on an existing file", true, false, true, QFileDialog::AnyFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvFileDialog settings;
    settings.overwritePrompt = c.overwritePrompt;
    settings.mustExist = c.mustExist;
    settings.defaultExtension = "*.csv";
    QFileDialog dialog;
    QtWindowServices::SetUpFileDialog(dialog, settings, c.save);
    EXPECT_EQ(dialog.acceptMode(), c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.fileMode(), c.mode);
    EXPECT_EQ(!dialog.testOption(QFileDialog::DontConfirmOverwrite), c.confirms);
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("csv"));
  }
}

TEST(QtWindowServicesTest, DocumentsAndLinksBecomeTheRightUrls) {
  struct Case {
    const char* given;
    QString url;
  };
  const QString cwd = QDir::currentPath();
  const Case cases[] = {
      {"/tmp/My Results/a#1.txt", "file:///tmp/My%20Results/a%231.txt"},
      {"readme.txt", QUrl::fromLocalFile(cwd + "/readme.txt").toString(QUrl::FullyEncoded)},
      {"https://example.org/orv?x=1&y=2", "https://example.org/orv?x=1&y=2"},
      {"mailto:support@example.org", "mailto:support@example.org"},
      {"-rf", QUrl::fromLocalFile(cwd + "/-rf").toString(QUrl::FullyEncoded)},
  };
  RecordingServices services;
  for (const Case& c : cases) {
    services.opened.clear();
    EXPECT_TRUE(services.OpenDocument(c.given));
    ASSERT_EQ(services.opened.size(), 1u) << c.given;
    EXPECT_EQ(services.opened[0].toString(QUrl::FullyEncoded), c.url) << c.given;
  }
  services.opened.clear();
  EXPECT_FALSE(services.OpenDocument(""));
  EXPECT_TRUE(services.opened.empty());
  services.openResult = false;  // nothing on the desktop takes it
  EXPECT_FALSE(services.OpenDocument("https://example.org"));
}

TEST(QtWindowServicesTest, MailLinkKeepsSubjectAndBodyAsText) {
  RecordingServices services;
  ASSERT_TRUE(services.SendMail("support@example.org", "Quenda -- Automated Error Message",
                                "--User Info--\nA & B = 100% #1?\n--End Of Error Message--"));
  ASSERT_EQ(services.opened.size(), 1u);
  EXPECT_EQ(services.opened[0].toString(QUrl::FullyEncoded),
            "mailto:support@example.org?subject=Quenda%20--%20Automated%20Error%20Message"
            "&body=--User%20Info--%0AA%20%26%20B%20%3D%20100%25%20%231%3F%0A--End%20Of%20Error%20Message--");
}

TEST(QtWindowServicesTest, HelpOpensAnExistingPageOnly) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("Quenda_Basics.htm"), "<html></html>");
  RecordingServices services;
  EXPECT_TRUE(services.ShowHelpTopic(dir.path().string().c_str(), "Quenda_Basics.htm"));
  ASSERT_EQ(services.opened.size(), 1u);
  EXPECT_EQ(services.opened[0], QUrl::fromLocalFile(QString::fromStdString(dir.file("Quenda_Basics.htm"))));
  EXPECT_FALSE(services.ShowHelpTopic(dir.path().string().c_str(), "Missing_Topic.htm"));
  EXPECT_FALSE(services.ShowHelpTopic((dir.path() / "absent").string().c_str(), "Quenda_Basics.htm"));
  EXPECT_EQ(services.opened.size(), 1u);
}

TEST(QtWindowServicesTest, ProgramsGetEachArgumentAsItIsWithoutAShell) {
  testsupport::TempDir dir;
  // Quotes, a command substitution and a separator stay inside the one argument.
  const std::string target = dir.file("name with 'quotes' $(touch x); y.txt");
  QtWindowServices services;
  ASSERT_TRUE(services.StartProgram("touch", {target}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(target) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
  EXPECT_FALSE(services.StartProgram("/nonexistent/program", {}));
  EXPECT_FALSE(services.StartProgram("", {}));
}

TEST(QtWindowServicesTest, ClipboardTakesTheText) {
  QtWindowServices services;
  services.SetClipboardText("Sample introduction \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Sample introduction \xC3\xA9t\xC3\xA9"));
}

TEST(QtWindowServicesTest, PrintsToAPdfFile) {
  testsupport::TempDir dir;
  QtWindowServices services;
  services.SetPrintToFile(dir.file("report.pdf"));
  std::string text = "--User Info--\n";
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of a report long enough for two pages\n";
  text += "--End Of Error Message--";
  ASSERT_TRUE(services.PrintText("Quenda -- Automated Error Message", text.c_str()));
  const std::string pdf = testsupport::ReadFile(dir.file("report.pdf"));
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  // The job's name is the document's title (UTF-16 with its byte-order mark).
  std::string title = "\xFE\xFF";
  for (char c : std::string("Quenda -- Automated Error Message")) title += std::string(1, '\0') + c;
  EXPECT_NE(pdf.find("/Title (" + title + ")"), std::string::npos);
  // The text flows on over more than one page.
  const size_t count = pdf.find("/Count ");
  ASSERT_NE(count, std::string::npos);
  EXPECT_GE(std::stoi(pdf.substr(count + 7)), 2);
}

}  // namespace
