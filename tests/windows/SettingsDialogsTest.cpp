/*
 * Drives the settings dialogs through the global forms: a test puts an ini file into a temporary
 * folder, LoadSettingsFile fills the widgets from it, and a dialog's save button writes it back
 * for comparison, often byte for byte. The fixture remakes Form2, Form3 and Form4 before each test
 * but keeps Form1, whose Memo1 is read as the journal. Small structs with a matching reader
 * function and PrintTo gather widget state, so that one comparison covers a whole dialog and a
 * failure prints legibly. The forms, BaseFolder, ChosenFolder and fakeDriver are shared globals,
 * so a test relies on SetUp having reset them and cannot run beside another in the same process.
 */
#include "FakeShellNamespace.h"
#include "QtFileBytes.h"
#include "SettingsFixtures.h"
#include "capture/CaptureLibrary.h"
#include "capture/MessageWindow.h"
#include "controls/FolderTree.h"
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "windows/Application.h"
#include "windows/FolderChooser.h"
#include "windows/FtpDialog.h"
#include "windows/MainWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsLoad.h"
#include "windows/SettingsReaders.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
// A capture driver that has, or lacks, the format and source dialogs, and
// notes which of them it was asked to show.
struct FakeDriver {
    // Both dialogs are present by default, so assigning a fresh FakeDriver in SetUp restores a
    // fully equipped driver.
    bool hasFormatDialog = true;
    bool hasSourceDialog = true;
    // Holds the message numbers in the order they arrived, which lets a test check the order of
    // the buttons as well as their effect.
    std::vector<UINT> dialogsShown;
};
// A global and not a member of the window, because the main window outlives the single test: tests
// change the driver here without having to reach the window.
FakeDriver fakeDriver;

class FakeCaptureWindow : public MessageWindow {
public:
    // Stands in for the driver by answering the capability query and noting dialog requests. Other
    // messages fall through to the same return value, so they look accepted too.
    LRESULT WindowProc(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg == WM_CAP_DRIVER_GET_CAPS) {
            // The message carries the address of the caller's structure. It is zeroed first, so a
            // capability not set below reads as absent instead of keeping what the caller had
            // there.
            auto* caps = reinterpret_cast<CAPDRIVERCAPS*>(lParam);
            *caps = CAPDRIVERCAPS {};
            caps->fHasDlgVideoFormat = fakeDriver.hasFormatDialog;
            caps->fHasDlgVideoSource = fakeDriver.hasSourceDialog;
        } else if (msg == WM_CAP_DLG_VIDEOFORMAT || msg == WM_CAP_DLG_VIDEOSOURCE) {
            // The request is only noted and no window opens, so a click on a driver button returns
            // at once and cannot hold up the test.
            fakeDriver.dialogsShown.push_back(msg);
        }
        // A nonzero result tells the sender that the message succeeded, whatever the message was.
        return 1;
    }
};

// What the folder chooser shows: the root file system with a few folders.
std::shared_ptr<FakeShellNamespace> ChooserNamespace()
{
    auto shell = std::make_shared<FakeShellNamespace>(QStringLiteral("/home/anne/Bureau"));
    shell->AddDrive(QStringLiteral("/"), QStringLiteral("Système"));
    shell->AddFolder(QStringLiteral("/srv"));
    // The accented folder is the one chosen in the tree test below, which shows that such a path
    // reaches the dialog's field unchanged.
    shell->AddFolder(QStringLiteral("/srv/été"));
    shell->AddFolder(QStringLiteral("/srv/photos"));
    return shell;
}

// The program's windows, as the entry creates them, over a fresh BaseFolder
// and a fresh per-user key folder for each test. The main window is made once
// (it holds the camera); the settings dialogs and the chooser are made anew so
// that each test starts from their initial values.
class SettingsWindows : public testing::Test {
protected:
    // GoogleTest runs this once for each suite, and the parameterized fixtures derived from this
    // class are suites of their own. It therefore runs several times in one process, and the null
    // check on Form1 keeps the main window single.
    static void SetUpTestSuite()
    {
        // Comes before any form is made. In this mode message boxes go to standard error, where
        // the tests capture them, instead of waiting for a user.
        Application::setPresentation(Application::Presentation::Headless);
        if (Form1 == nullptr) {
            // The maker has to be installed before TForm1 is constructed, so that a capture window
            // requested from then on is the fake one and no camera is needed.
            InstallCaptureWindowMaker(
                [](const CaptureWindowRequest&) { return std::make_shared<FakeCaptureWindow>(); });
            Form1 = new TForm1;
        }
    }

    // Resets the shared state in order: first the folders and the environment, then the forms that
    // work over them, then the globals that outlive the forms.
    void SetUp() override
    {
        // Without a usable temporary folder the paths below would point elsewhere, so the test
        // stops here.
        ASSERT_TRUE(home.isValid());
        // Set before the test protects or reads a password, so that the key belongs to this test's
        // folder and not to the account running the tests.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        // The trailing slash is part of the value: IniPath appends the file name directly, and one
        // test expects the slash in the default network folder.
        BaseFolder = home.path() + u'/';
        // Deleting a null pointer does nothing, so the first test needs no special case. The later
        // ones get widgets holding their initial values.
        delete Form2;
        Form2 = new TForm2;
        delete Form3;
        Form3 = new TForm3;
        delete Form4;
        Form4 = new TForm4(ChooserNamespace());
        // The chooser's answer is a global that survives the deletion of Form4, so it is emptied
        // separately.
        ChosenFolder.clear();
        // Form1 is kept from test to test, and its memo would otherwise still hold the journal
        // lines of the previous one.
        Form1->Memo1->clear();
        fakeDriver = FakeDriver {};
    }

    // The variable belongs to the whole process, and the folder it names disappears with the
    // fixture, so it must not outlast the test.
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    QString IniPath() const { return BaseFolder + QStringLiteral("torvelle.ini"); }

    void InstallIni(const QByteArray& bytes) const { WriteBytes(IniPath(), bytes); }

    // Gives the journal as one entry for each line of the main window's memo.
    static QStringList Journal()
    {
        const QString text = Form1->Memo1->toPlainText();
        // Splitting an empty text would give a list with one empty string. The empty memo is
        // handled apart so that it equals QStringList(), which the tests use for "nothing was
        // logged".
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    // GoogleTest constructs a new fixture object for each test, so each one gets its own folder,
    // removed when the object is destroyed after TearDown.
    QTemporaryDir home;
};

// What a user sees of the photo dialog, in one comparable value.
struct PhotoFields {
    // The numeric settings are held as text because the dialog accepts and saves whatever was
    // typed, for instance "abc" as a period.
    QString vignettes, periode1, periode2, max, dossier, label, hint;
    int quality;
    bool ftp, lan, sftp, slan, mouv, periode1Enabled, dossierEnabled, bdossierEnabled;
    // The defaulted comparison takes in each member, so a new field is compared as soon as it is
    // declared. It must also be added to Photo, at the same position, and to PrintTo.
    bool operator==(const PhotoFields&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PhotoFields. Without it a failed comparison would print raw bytes.
void PrintTo(const PhotoFields& f, std::ostream* out)
{
    *out << '{' << f.vignettes.toStdString() << ", " << f.periode1.toStdString() << ", "
         << f.periode2.toStdString() << ", max " << f.max.toStdString() << ", " << f.dossier.toStdString()
         << ", q " << f.quality << " " << f.label.toStdString() << "/" << f.hint.toStdString() << ", ticks "
         << f.ftp << f.lan << f.sftp << f.slan << f.mouv << ", enabled " << f.periode1Enabled
         << f.dossierEnabled << f.bdossierEnabled << '}';
}

// Reads the widgets at the moment of the call; a later change on the form does not reach the
// returned copy.
PhotoFields Photo()
{
    // The values are matched to the members by position. Two texts or two ticks swapped here would
    // still compile and only show as puzzling failures.
    return { Form3->Evignettes->text(), Form3->Eperiode1->text(), Form3->Eperiode2->text(),
        Form3->Emax->text(), Form3->Edossier->text(), Form3->Label5->text(), Form3->TB->toolTip(),
        Form3->TB->value(), Form3->Eftp->isChecked(), Form3->Elan->isChecked(), Form3->EsFTP->isChecked(),
        Form3->ESLan->isChecked(), Form3->Emouv->isChecked(), Form3->Eperiode1->isEnabled(),
        Form3->Edossier->isEnabled(), Form3->Bdossier->isEnabled() };
}

// The state of a newly made Form3. The maximum is "0" although the second period is "120", since
// the period rule acts on a change of that field and nothing has changed yet. The load has other
// defaults for missing keys.
const PhotoFields initialPhoto { "80", "10", "120", "0", "", "Qualité JPEG : 85", "85", 85, false, false,
    false, false, false, true, false, false };

// ---------------------------------------------------------------- the load

// A settings file over 1 MiB (a copy gone wrong) is not read: the load says so
// in a box (standard error here), the fields keep their initial values, and
// the file its bytes; the next save refuses it too rather than rewrite it.
TEST_F(SettingsWindows, AFileOverTheLimitIsReportedAndLeftAsItIs)
{
    // The file begins with valid keys, so a load that took in even the start of it would show up
    // as a server name or a width of 999.
    QByteArray bytes("[FTP]\r\nServeur=ftp.lu\r\n[PHOTO]\r\nvignettes=999\r\n");
    // One byte past the limit is the smallest size that must be refused. The filling is blanks, so
    // the size is the only thing wrong.
    bytes.resize(IniFile::MaxFileBytes + 1, ' ');
    InstallIni(bytes);
    // Capturing starts right before the call and GetCapturedStderr ends it, so the text compared
    // comes from this load alone. The equality below also fails if anything is reported besides
    // the one message.
    testing::internal::CaptureStderr();
    LoadSettingsFile();
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported, IniFile::TooLargeText(IniPath(), bytes.size()).toStdString() + "\n");
    EXPECT_EQ(Photo(), initialPhoto);
    EXPECT_EQ(Form2->Eserveur->text(), QString());
    EXPECT_EQ(Journal(), QStringList());

    // The dialog is shown first because the check after the click, that it is still visible, would
    // otherwise prove nothing.
    Form3->show();
    testing::internal::CaptureStderr();
    Form3->BitBtn1->click();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("n'est ni lu ni modifié"), std::string::npos);
    EXPECT_TRUE(Form3->isVisible());
    Form3->hide();
    EXPECT_EQ(ReadBytes(IniPath()), bytes);
}

// With no file at all the load leaves the fields alone. This differs from a file that merely lacks
// the keys, which puts the load defaults in place, as the next test shows.
TEST_F(SettingsWindows, NoFileKeepsTheFieldsAndCreatesNothing)
{
    EXPECT_EQ(Photo(), initialPhoto);
    // "33" is neither the initial "10" nor the load default "1", so a load that wrote either of
    // them would be noticed.
    Form3->Eperiode1->setText(QStringLiteral("33"));
    Form2->Eserveur->setText(QStringLiteral("typed"));
    LoadSettingsFile();
    PhotoFields expected = initialPhoto;
    expected.periode1 = "33";
    EXPECT_EQ(Photo(), expected);
    EXPECT_EQ(Form2->Eserveur->text(), QStringLiteral("typed"));
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_EQ(Journal(), QStringList());
}

TEST_F(SettingsWindows, OnlyTheFtpSectionGivesTheLoadDefaults)
{
    WriteBytes(IniPath(), ReadBytes(Fixture("only_ftp.ini")));
    LoadSettingsFile();
    // These are the load defaults for a missing [PHOTO] section, not the values of a new form: the
    // periods are 1 and 10 instead of 10 and 120. The maximum is a fixed 1440, where the period
    // rule would give 86400 / 10 = 8640.
    const PhotoFields expected { "80", "1", "10", "1440", BaseFolder, "Qualité JPEG : 85", "85", 85, false,
        false, false, false, false, true, false, false };
    EXPECT_EQ(Photo(), expected);
    EXPECT_EQ(Form2->Eserveur->text(), QStringLiteral("ftp.exemple.fr"));
    EXPECT_EQ(Form2->Eident->text(), QStringLiteral("jean"));
    EXPECT_EQ(Form2->Epass->text(), QString());
    EXPECT_EQ(Form2->Edossier->text(), QStringLiteral("/www"));
}

TEST_F(SettingsWindows, FileWithTheBasicKeysOnlyLoadsWithItsAccents)
{
    WriteBytes(IniPath(), ReadBytes(Fixture("basic_keys.ini")));
    LoadSettingsFile();
    // The enabled states follow from the ticks: storage on the network is on, so the folder and
    // its button are enabled, and motion detection is off, so the first period is enabled.
    const PhotoFields expected { "96", "30", "600", "144", "/mnt/partagé/été", "Qualité JPEG : 70", "70", 70,
        true, false, true, true, false, true, true, true };
    EXPECT_EQ(Photo(), expected);
    EXPECT_EQ(Form2->Eserveur->text(), QStringLiteral("ftp.exemple.fr"));
    EXPECT_EQ(Form2->Eident->text(), QStringLiteral("caméra"));
    EXPECT_EQ(Form2->Epass->text(), QStringLiteral("secret€"));
    EXPECT_EQ(Form2->Edossier->text(), QStringLiteral("/www/caméra"));
}

struct QualityCase {
    const char* stored; // nullptr: no key
    // The track bar position expected after the load; the label and the hint must show the same
    // number.
    int position;
};

// SettingsWindows already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class QualityLoad : public SettingsWindows, public testing::WithParamInterface<QualityCase> { };

TEST_P(QualityLoad, IsBroughtIntoOneToHundred)
{
    // No case expects 50, so a load that left the track bar untouched would fail in each of them.
    Form3->TB->setValue(50);
    QByteArray file = "[PHOTO]\r\n";
    // Key names in the file hold é as the single byte E9, whereas an é typed in a literal here
    // would be stored as UTF-8. The escape ends at the equals sign, which is not a hexadecimal
    // digit.
    if (GetParam().stored != nullptr)
        file += QByteArray("Qualit\xe9=") + GetParam().stored + "\r\n";
    InstallIni(file);
    LoadSettingsFile();
    const QString position = QString::number(GetParam().position);
    EXPECT_EQ(Form3->TB->value(), GetParam().position);
    EXPECT_EQ(Form3->Label5->text(), QStringLiteral("Qualité JPEG : ") + position);
    EXPECT_EQ(Form3->TB->toolTip(), position);
}

// A readable number outside the range goes to the nearer end: 250 gives 100 and -5 gives 1. Text
// that is not wholly a number gives the default 85, so "40x" is not taken as 40. "$20" is read as
// hexadecimal, 2 * 16 = 32. The last value does not fit a 32-bit int and counts as unreadable,
// hence 85 and not 100.
INSTANTIATE_TEST_SUITE_P(Values, QualityLoad,
    testing::Values(QualityCase { "250", 100 }, QualityCase { "0", 1 }, QualityCase { "x", 85 },
        QualityCase { "40", 40 }, QualityCase { "-5", 1 }, QualityCase { "101", 100 }, QualityCase { "1", 1 },
        QualityCase { "$20", 32 }, QualityCase { "40x", 85 }, QualityCase { "", 85 },
        QualityCase { nullptr, 85 }, QualityCase { "99999999999", 85 }));

struct TickCase {
    const char* stored;
    bool ticked;
};

class TickLoad : public SettingsWindows, public testing::WithParamInterface<TickCase> { };

// Gives the same stored text to each of the five tick keys, so one parameter checks that they
// share one rule.
TEST_P(TickLoad, OnlyOneTicks)
{
    // The boxes start opposite to the expected result, so the load has to set each of them, the
    // cleared ones included.
    for (QCheckBox* tick : { Form3->Eftp, Form3->Elan, Form3->EsFTP, Form3->ESLan, Form3->Emouv })
        tick->setChecked(!GetParam().ticked);
    const QByteArray v = GetParam().stored;
    InstallIni("[PHOTO]\r\nImage_ftp=" + v + "\r\nImage_lan=" + v + "\r\nStockage_ftp=" + v
        + "\r\nStockage_lan=" + v + "\r\nD\xe9tection=" + v + "\r\n");
    LoadSettingsFile();
    for (QCheckBox* tick : { Form3->Eftp, Form3->Elan, Form3->EsFTP, Form3->ESLan, Form3->Emouv })
        EXPECT_EQ(tick->isChecked(), GetParam().ticked) << tick->objectName().toStdString();
    // The fields must follow the loaded ticks just as they follow clicks: the network folder is
    // enabled by its ticks, while motion detection disables the first period.
    EXPECT_EQ(Form3->Edossier->isEnabled(), GetParam().ticked);
    EXPECT_EQ(Form3->Bdossier->isEnabled(), GetParam().ticked);
    EXPECT_EQ(Form3->Eperiode1->isEnabled(), !GetParam().ticked);
}

// The comparison is made on the text once the blanks around it are removed, not on a number: " 1 "
// ticks, while "01" and "2" do not.
INSTANTIATE_TEST_SUITE_P(Values, TickLoad,
    testing::Values(TickCase { "1", true }, TickCase { " 1 ", true }, TickCase { "0", false },
        TickCase { "true", false }, TickCase { "yes", false }, TickCase { "2", false },
        TickCase { "01", false }, TickCase { "", false }));

struct CatchUpCase {
    const char* stored; // the line in [PHOTO], or none
    bool ticked;
};

class CatchUpLoad : public SettingsWindows, public testing::WithParamInterface<CatchUpCase> { };

// "Rattrapage" is on unless the file says "0" (or anything but "1"); the
// save writes the tick back.
TEST_P(CatchUpLoad, TicksUnlessTheFileTurnsItOff)
{
    Form3->Erattrapage->setChecked(!GetParam().ticked);
    // The parameter is a complete line with its line ending, or an empty string, which leaves the
    // section without the key.
    InstallIni(QByteArray("[PHOTO]\r\nD\xe9tection=0\r\n") + GetParam().stored);
    LoadSettingsFile();
    EXPECT_EQ(Form3->Erattrapage->isChecked(), GetParam().ticked);
    EXPECT_EQ(ReadPhotoSettings().catchUp, GetParam().ticked);
    Form3->BitBtn1Click();
    const QByteArray saved = ReadBytes(IniPath());
    // The line break before the name makes sure that it starts a line and is spelled with its
    // capital, also where the file had "rattrapage".
    EXPECT_TRUE(saved.contains(QByteArray("\r\nRattrapage=") + (GetParam().ticked ? "1" : "0") + "\r\n"))
        << saved.toStdString();
    // The first letter is left out so that both spellings are counted. A count of 1 shows that the
    // save replaced the existing line and did not add a second one.
    EXPECT_EQ(saved.count("attrapage="), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, CatchUpLoad,
    testing::Values(CatchUpCase { "", true }, CatchUpCase { "Rattrapage=1\r\n", true },
        CatchUpCase { "Rattrapage=0\r\n", false }, CatchUpCase { "Rattrapage=non\r\n", false },
        CatchUpCase { "rattrapage=1\r\n", true }));

// The tick box under the network folder, inside its group, in the tab order
// after the folder, and the rows below it moved down to make room.
TEST_F(SettingsWindows, TheCatchUpTickSitsUnderTheNetworkFolder)
{
    EXPECT_EQ(Form3->Erattrapage->parentWidget(), Form3->GroupBox1);
    EXPECT_GT(Form3->Erattrapage->geometry().top(), Form3->Edossier->geometry().bottom());
    // A child's geometry is relative to its parent, so it can be compared with the group's own
    // rect without mapping. The parent was checked above.
    EXPECT_TRUE(Form3->GroupBox1->rect().contains(Form3->Erattrapage->geometry()));
    EXPECT_GT(Form3->Button3->geometry().top(), Form3->GroupBox1->geometry().bottom());
    EXPECT_TRUE(Form3->rect().contains(Form3->BitBtn1->geometry()));
    // The focus chain also includes disabled widgets, so this holds although the folder field is
    // disabled in a new dialog.
    EXPECT_EQ(Form3->Edossier->nextInFocusChain(), Form3->Erattrapage);
    EXPECT_TRUE(Form3->Erattrapage->isEnabled());
}

TEST_F(SettingsWindows, StoredRingSizeWinsOverThePeriodRule)
{
    // A period of 60 would give 86400 / 60 = 1440 by the rule, so the 5 can only come from the
    // file.
    InstallIni("[PHOTO]\r\np\xe9riode2=60\r\nImages_max=5\r\n");
    LoadSettingsFile();
    EXPECT_EQ(Form3->Eperiode2->text(), QStringLiteral("60"));
    EXPECT_EQ(Form3->Emax->text(), QStringLiteral("5"));

    // Without the key the maximum is the load default 1440, not the 720 that the rule gives for a
    // period of 120. The load must therefore set the maximum after the period, or the rule would
    // overwrite it.
    InstallIni("[PHOTO]\r\np\xe9riode2=120\r\n");
    LoadSettingsFile();
    EXPECT_EQ(Form3->Emax->text(), QStringLiteral("1440"));
}

TEST_F(SettingsWindows, KeysWrittenByHandInCapitalsAreFoundAndSavedInPlace)
{
    const QByteArray original = ReadBytes(Fixture("hand_written.ini"));
    InstallIni(original);
    LoadSettingsFile();
    EXPECT_TRUE(Form3->Eftp->isChecked());
    EXPECT_TRUE(Form3->ESLan->isChecked());
    EXPECT_TRUE(Form3->Edossier->isEnabled());
    EXPECT_TRUE(Form3->Emouv->isChecked());
    EXPECT_FALSE(Form3->Eperiode1->isEnabled());
    EXPECT_EQ(Form3->TB->value(), 40);
    EXPECT_EQ(Form2->Eserveur->text(), QStringLiteral("ftp.local"));

    // Changes a single setting, so that the save has one value to alter among lines that must
    // otherwise keep their places.
    Form3->Eftp->setChecked(false);
    Form3->BitBtn1Click();
    // Splitting at the line feed leaves the carriage return on each line, so the comparisons below
    // check the CRLF endings too.
    const QList<QByteArray> lines = ReadBytes(IniPath()).split('\n');
    // Stops the test before the indexing below could run past the end of a shorter file.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "; written by hand\r");
    EXPECT_EQ(lines[1], "[photo]\r");
    EXPECT_EQ(lines[2], "Image_ftp=0\r");
    EXPECT_EQ(lines[3], "Stockage_lan=1\r");
    EXPECT_EQ(lines[4], "this line has no equals sign\r");
    // Détection stands before Qualité here, the reverse of the order in a newly written file,
    // which shows that keys are updated on their own lines and not sorted. The comment and the
    // line without an equals sign stay as well.
    EXPECT_EQ(lines[5], "D\xe9tection=1\r");
    EXPECT_EQ(lines[6], "Qualit\xe9=40\r");
    EXPECT_EQ(SectionBytes(ReadBytes(IniPath()), "[ftp]"), SectionBytes(original, "[ftp]"));
}

// ---------------------------------------------------------------- the saves

TEST_F(SettingsWindows, PhotoSaveWithInitialValuesWritesTheSectionInOrder)
{
    Form3->show();
    Form3->BitBtn1->click();
    // Compares the whole file, so the order, the line endings and the absence of a section for the
    // other dialog are all fixed. An empty folder still gets its line.
    EXPECT_EQ(ReadBytes(IniPath()),
        QByteArray(
            "[PHOTO]\r\nvignettes=80\r\np\xe9riode1=10\r\np\xe9riode2=120\r\nImage_ftp=0\r\nImage_lan=0\r\n"
            "Stockage_ftp=0\r\nStockage_lan=0\r\nImages_max=0\r\nDossier=\r\nQualit\xe9=85\r\n"
            "D\xe9tection=0\r\nRattrapage=1\r\n"));
    EXPECT_EQ(Journal(), QStringList { QStringLiteral("Paramètres photo enregistrés.") });
    EXPECT_FALSE(Form3->isVisible());
}

// Saving the FTP dialog must rewrite only its own section. The photo section is compared byte for
// byte with the original.
TEST_F(SettingsWindows, FtpSaveProtectsThePasswordAndKeepsThePhotoSection)
{
    const QByteArray original = ReadBytes(Fixture("basic_keys.ini"));
    InstallIni(original);
    Form2->Eserveur->setText(QStringLiteral("ftp.nouveau.fr"));
    Form2->Eident->setText(QStringLiteral("marie"));
    Form2->Epass->setText(QStringLiteral("Zq9-très"));
    Form2->Edossier->setText(QString());
    Form2->show();
    Form2->BitBtn1->click();

    const QByteArray saved = ReadBytes(IniPath());
    EXPECT_EQ(SectionBytes(saved, "[PHOTO]"), SectionBytes(original, "[PHOTO]"));
    // The comparison stops at the marker, because what follows depends on a key made afresh for
    // each test and cannot be written down here.
    EXPECT_TRUE(saved.startsWith(
        "[FTP]\r\nServeur=ftp.nouveau.fr\r\nIdentifiant=marie\r\nPasse={torvelle-secretbox}"));
    // The section must run on directly into the [PHOTO] header: a key placed after that header
    // would belong to the wrong section.
    EXPECT_TRUE(
        saved.contains("\r\nDossier=\r\nPassif=0\r\nTLS=0\r\nEmpreinte=\r\nSFTP=0\r\nCl\xe9=\r\n[PHOTO]"));
    // Looks for the plain ASCII start of the password, whose bytes are the same in any encoding
    // the file might use, unlike its è.
    EXPECT_FALSE(saved.contains("Zq9")) << "the password must not be stored in clear";
    EXPECT_EQ(Journal(), QStringList { QStringLiteral("Paramètres FTP enregistrés.") });
    EXPECT_FALSE(Form2->isVisible());

    // The field is overwritten first, so the password found afterwards must have been read from
    // the file.
    Form2->Epass->setText(QStringLiteral("typed over"));
    LoadSettingsFile();
    EXPECT_EQ(Form2->Epass->text(), QStringLiteral("Zq9-très"));
}

TEST_F(SettingsWindows, PhotoSaveKeepsTheFtpSection)
{
    const QByteArray original = ReadBytes(Fixture("basic_keys.ini"));
    InstallIni(original);
    // The text is saved as typed, without a check that it is a number.
    Form3->Eperiode1->setText(QStringLiteral("abc"));
    Form3->BitBtn1Click();
    const QByteArray saved = ReadBytes(IniPath());
    EXPECT_EQ(SectionBytes(saved, "[FTP]"), SectionBytes(original, "[FTP]"));
    EXPECT_TRUE(saved.contains("\r\np\xe9riode1=abc\r\n"));
}

TEST_F(SettingsWindows, SavingAndLoadingGivesTheSameFields)
{
    Form2->Eserveur->setText(QStringLiteral("192.0.2.7"));
    Form2->Eident->setText(QStringLiteral("Jérôme"));
    // The equals sign, semicolon and brackets have a meaning in ini files, and the password must
    // come through them whole. The folder "/www/cam=1" likewise shows that only the first equals
    // sign separates key from value.
    Form2->Epass->setText(QStringLiteral("p@ss wörd=;[x]"));
    Form2->Edossier->setText(QStringLiteral("/www/cam=1"));
    Form3->Evignettes->setText(QStringLiteral("1 2"));
    Form3->Eperiode1->setText(QStringLiteral("abc"));
    Form3->Eperiode2->setText(QStringLiteral("7"));
    // Set after the second period, because a change of the period refills this field. The empty
    // text must also come back empty, not as the 1440 given when the key is missing.
    Form3->Emax->setText(QString());
    Form3->Eftp->setChecked(true);
    Form3->ESLan->setChecked(true);
    Form3->Emouv->setChecked(true);
    Form3->Edossier->setText(QStringLiteral("/mnt/été/œuvre"));
    Form3->TB->setValue(37);
    // Taken before the save and before the forms are deleted, since it is the reference for the
    // reloaded dialog.
    const PhotoFields saved = Photo();
    Form2->BitBtn1Click();
    Form3->BitBtn1Click();

    // New dialogs start from their initial values, so the comparison cannot succeed merely because
    // the old widgets still held the texts.
    delete Form2;
    Form2 = new TForm2;
    delete Form3;
    Form3 = new TForm3;
    LoadSettingsFile();
    EXPECT_EQ(Photo(), saved);
    EXPECT_EQ(Form2->Eserveur->text(), QStringLiteral("192.0.2.7"));
    EXPECT_EQ(Form2->Eident->text(), QStringLiteral("Jérôme"));
    EXPECT_EQ(Form2->Epass->text(), QStringLiteral("p@ss wörd=;[x]"));
    EXPECT_EQ(Form2->Edossier->text(), QStringLiteral("/www/cam=1"));
}

TEST_F(SettingsWindows, FailedSaveReportsKeepsTheDialogOpenAndAddsNoJournalLine)
{
    ASSERT_TRUE(QDir().mkdir(IniPath())); // torvelle.ini cannot be replaced
    Form3->show();
    testing::internal::CaptureStderr();
    // A folder standing at the file's path makes the write fail whatever rights the tests run
    // with; removing write permission would not stop an administrator account.
    Form3->BitBtn1->click();
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("Unable to write to " + IniPath().toStdString()), std::string::npos) << reported;
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(Journal(), QStringList());
    Form3->hide();
}

TEST_F(SettingsWindows, UnreadablePasswordLoadsEmptyAndSaysSoOnce)
{
    QTemporaryDir otherUser;
    // Protected with the key of another folder, so the text is well formed but cannot be opened
    // with this test's key. The second value in the loop carries the marker with a damaged body.
    const QString foreign = PasswordProtection(otherUser.path()).Protect(QStringLiteral("hunter2"));
    for (const QString& stored : { foreign, QStringLiteral("{torvelle-secretbox}damaged") }) {
        // Both values go through the same form, so the journal and the password field are reset by
        // hand on each pass.
        Form1->Memo1->clear();
        Form2->Epass->setText(QStringLiteral("before"));
        InstallIni("[FTP]\r\nServeur=ftp.x\r\nPasse=" + stored.toLatin1() + "\r\n");
        LoadSettingsFile();
        EXPECT_EQ(Form2->Epass->text(), QString());
        // An unreadable password must not stop the load: the other keys of the section are still
        // applied.
        EXPECT_EQ(Form2->Eserveur->text(), QStringLiteral("ftp.x"));
        const QStringList journal = Journal();
        ASSERT_EQ(journal.size(), 1);
        // The journal line may mention the problem but must repeat neither the stored text nor the
        // password.
        EXPECT_FALSE(journal[0].contains(stored));
        EXPECT_FALSE(journal[0].contains(QStringLiteral("hunter2")));
    }
}

// ---------------------------------------------------------------- passive mode, FTPS

// What the FTP dialog shows of passive mode and FTPS, in one comparable value.
struct TransportFields {
    bool passive;
    bool tls;
    QString fingerprint;
    bool operator==(const TransportFields&) const = default;
};

// SCOPED_TRACE uses this too, through PrintToString, to name the values a loop was working on.
void PrintTo(const TransportFields& f, std::ostream* out)
{
    *out << "{passive " << f.passive << ", tls " << f.tls << ", " << f.fingerprint.toStdString() << '}';
}

TransportFields Transport()
{
    return { Form2->Epassif->isChecked(), Form2->Etls->isChecked(), Form2->Eempreinte->text() };
}

struct TransportLoadCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters and digits
    // only.
    const char* name;
    // A byte array and not a literal, because some cases are put together at run time from the
    // fingerprint constant.
    QByteArray lines; // of section [FTP]
    TransportFields loaded;
};

// Prints the name alone; the default output would be a dump of the structure's bytes.
void PrintTo(const TransportLoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportLoad : public SettingsWindows, public testing::WithParamInterface<TransportLoadCase> { };

TEST_P(TransportLoad, FollowsTheTickRuleAndGivesTheFingerprintAsItStands)
{
    const TransportLoadCase& c = GetParam();
    // The opposite of every expected value, so that the load has to set each one.
    Form2->Epassif->setChecked(!c.loaded.passive);
    Form2->Etls->setChecked(!c.loaded.tls);
    Form2->Eempreinte->setText(QStringLiteral("typed before"));
    InstallIni("[FTP]\r\nServeur=ftp.x\r\n" + c.lines);
    LoadSettingsFile();
    EXPECT_EQ(Transport(), c.loaded);
    EXPECT_EQ(Form2->Eempreinte->isEnabled(), c.loaded.tls) << "the fingerprint counts only under TLS";
    EXPECT_EQ(Form2->Label5->isEnabled(), c.loaded.tls);
    // The view must agree with the widgets, since it is the form in which the settings leave the
    // dialog.
    const FtpSettings view = ReadFtpSettings();
    // The inner parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at their commas.
    EXPECT_EQ((TransportFields { view.passive, view.tls, view.fingerprint }), c.loaded);
}

// Has 32 hexadecimal pairs, the length of a SHA-256 digest, written with colons between them.
const QString colons
    = QStringLiteral("6A:0B:1C:2D:3E:4F:50:61:72:83:94:A5:B6:C7:D8:E9:FA:0B:1C:2D:3E:4F:50:61:72:83:94:"
                     "A5:B6:C7:D8:E9");

// Blanks are removed around a value but kept inside it, so "  ab cd  " loads as "ab cd". In the
// last case the lines open a [PHOTO] section of their own, and the same keys found there must not
// count.
INSTANTIATE_TEST_SUITE_P(Keys, TransportLoad,
    testing::Values(TransportLoadCase { "Absent", "", { false, false, "" } },
        TransportLoadCase { "BothTicked", "Passif=1\r\nTLS=1\r\nEmpreinte=" + colons.toLatin1() + "\r\n",
            { true, true, colons } },
        TransportLoadCase { "PassiveOnly", "Passif=1\r\nTLS=0\r\n", { true, false, "" } },
        TransportLoadCase { "TlsOnly", "Passif=0\r\nTLS=1\r\n", { false, true, "" } },
        TransportLoadCase { "BlanksAroundTheValues", "Passif= 1 \r\nTLS=1 \r\nEmpreinte=  ab cd  \r\n",
            { true, true, "ab cd" } },
        TransportLoadCase { "OtherWordsLeaveTheTicksClear", "Passif=yes\r\nTLS=2\r\n", { false, false, "" } },
        TransportLoadCase { "KeysInAnyCase", "PASSIF=1\r\ntls=1\r\nempreinte=sha256 Fingerprint=AB\r\n",
            { true, true, "sha256 Fingerprint=AB" } },
        TransportLoadCase {
            "FingerprintKeptWithoutTls", "TLS=0\r\nEmpreinte=AB:CD\r\n", { false, false, "AB:CD" } },
        TransportLoadCase { "OnlyInTheFtpSection", "[PHOTO]\r\nPassif=1\r\nTLS=1\r\nEmpreinte=AB\r\n",
            { false, false, "" } }),
    [](const testing::TestParamInfo<TransportLoadCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsWindows, FtpSaveWritesPassiveModeTlsAndTheFingerprintAfterTheFolder)
{
    Form2->Eserveur->setText(QStringLiteral("ftp.x"));
    Form2->Epassif->setChecked(true);
    Form2->Eempreinte->setText(colons);
    Form2->BitBtn1Click();
    // An empty password is written as an empty value without the protection marker, and the new
    // keys follow the folder in a fixed order.
    EXPECT_EQ(ReadBytes(IniPath()),
        "[FTP]\r\nServeur=ftp.x\r\nIdentifiant=\r\nPasse=\r\nDossier=\r\nPassif=1\r\nTLS=0\r\nEmpreinte="
            + colons.toLatin1() + "\r\nSFTP=0\r\nCl\xe9=\r\n")
        << "a fingerprint typed while TLS is off is kept for when it is ticked";
}

TEST_F(SettingsWindows, PassiveModeTlsAndTheFingerprintSurviveSavingAndLoading)
{
    // Each pass saves over the file of the one before, so a tick turned off must really be written
    // as 0. The short fingerprint shows that its length is not checked on saving.
    for (const TransportFields& fields :
        { TransportFields { true, true, colons }, TransportFields { false, true, QStringLiteral("6a0b1c2d") },
            TransportFields { true, false, "" }, TransportFields { false, false, "" } }) {
        SCOPED_TRACE(testing::PrintToString(fields));
        Form2->Epassif->setChecked(fields.passive);
        Form2->Etls->setChecked(fields.tls);
        Form2->Eempreinte->setText(fields.fingerprint);
        Form2->BitBtn1Click();

        delete Form2;
        Form2 = new TForm2;
        LoadSettingsFile();
        EXPECT_EQ(Transport(), fields);
    }
}

TEST_F(SettingsWindows, TheFtpDialogsRowsFitInItsGroupAndTheButtonBelowIt)
{
    EXPECT_EQ(Form2->Epassif->text(), QStringLiteral("Mode passif"));
    EXPECT_EQ(Form2->Etls->text(), QStringLiteral("Chiffrement (FTPS)"));
    EXPECT_EQ(Form2->Label5->text(), QStringLiteral("Empreinte"));
    EXPECT_FALSE(Form2->Eempreinte->isEnabled()) << "TLS starts off";
    // A click goes through the same path as a user's and toggles the box; the second one brings
    // the dialog back to its starting state.
    Form2->Etls->click();
    EXPECT_TRUE(Form2->Eempreinte->isEnabled());
    Form2->Etls->click();
    EXPECT_FALSE(Form2->Eempreinte->isEnabled());

    const QRect inside = Form2->GroupBox1->contentsRect();
    const QList<QWidget*> rows = Form2->GroupBox1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Fixing the number keeps the loop from passing on an incomplete list. Only direct children
    // count, as their geometry is relative to the group.
    ASSERT_EQ(rows.size(), 15);
    for (const QWidget* widget : rows) {
        EXPECT_TRUE(inside.contains(widget->geometry())) << widget->objectName().toStdString();
        // Each pair is met twice, once from either side, which does no harm; only the comparison
        // of a widget with itself is left out.
        for (const QWidget* other : rows)
            EXPECT_TRUE(widget == other || !widget->geometry().intersects(other->geometry()))
                << "overlap of " << widget->metaObject()->className() << " and "
                << other->metaObject()->className();
    }
    // The new captions show whole in their boxes.
    for (const QWidget* caption : { static_cast<QWidget*>(Form2->Epassif), static_cast<QWidget*>(Form2->Etls),
             static_cast<QWidget*>(Form2->Label5), static_cast<QWidget*>(Form2->Esftp),
             static_cast<QWidget*>(Form2->Label6) })
        EXPECT_LE(caption->sizeHint().width(), caption->width()) << caption->metaObject()->className();
    EXPECT_GE(Form2->BitBtn1->geometry().top(), Form2->GroupBox1->geometry().bottom());
    EXPECT_TRUE(Form2->rect().contains(Form2->BitBtn1->geometry()));
}

// ---------------------------------------------------------------- SFTP

// What the FTP dialog shows of the choice of FTP, FTPS or SFTP, in one comparable value.
struct WayFields {
    bool tls;
    bool sftp;
    QString keyFile;
    bool passiveEnabled;
    bool fingerprintEnabled;
    bool keyFileEnabled;
    // Passive mode's tick is not among the members, only whether its box is enabled, so tests that
    // care about the tick check it separately.
    bool operator==(const WayFields&) const = default;
};

void PrintTo(const WayFields& f, std::ostream* out)
{
    *out << "{tls " << f.tls << ", sftp " << f.sftp << ", " << f.keyFile.toStdString() << ", passive enabled "
         << f.passiveEnabled << ", fingerprint enabled " << f.fingerprintEnabled << ", key enabled "
         << f.keyFileEnabled << '}';
}

WayFields Way()
{
    return { Form2->Etls->isChecked(), Form2->Esftp->isChecked(), Form2->Ecle->text(),
        Form2->Epassif->isEnabled(), Form2->Eempreinte->isEnabled(), Form2->Ecle->isEnabled() };
}

TEST_F(SettingsWindows, SftpLoadsFromItsKeysAndAFileWithoutThemIsFtpAsBefore)
{
    struct Case {
        const char* what;
        QByteArray lines; // of section [FTP]
        WayFields loaded;
    };
    // SFTP wins when both keys are 1, and the TLS tick then loads clear. The fingerprint is
    // enabled under FTPS and SFTP alike, passive mode under everything but SFTP, and the key file
    // under SFTP only.
    const Case cases[] = {
        { "without the keys", "Passif=1\r\n", { false, false, "", true, false, false } },
        { "FTPS", "TLS=1\r\n", { true, false, "", true, true, false } },
        { "SFTP with a key", "SFTP=1\r\nCl\xe9=~/.ssh/id_ed25519\r\n",
            { false, true, "~/.ssh/id_ed25519", false, true, true } },
        { "SFTP beside TLS: TLS counts for nothing", "TLS=1\r\nSFTP=1\r\n",
            { false, true, "", false, true, true } },
        { "a key file kept without SFTP", "SFTP=0\r\nCl\xe9=/k\r\n",
            { false, false, "/k", true, false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The opposite of the expected ticks, so that the load has to set each one.
        Form2->Esftp->setChecked(!c.loaded.sftp);
        // FTPS and SFTP exclude each other, so TLS is ticked beforehand only where plain FTP is
        // expected. The FTPS case starts from SFTP ticked, and the SFTP cases start with both
        // clear.
        Form2->Etls->setChecked(!c.loaded.tls && !c.loaded.sftp);
        Form2->Ecle->setText(QStringLiteral("typed before"));
        InstallIni("[FTP]\r\nServeur=ssh.x\r\n" + c.lines);
        LoadSettingsFile();
        EXPECT_EQ(Way(), c.loaded);
        const FtpSettings view = ReadFtpSettings();
        EXPECT_EQ(view.sftp, c.loaded.sftp);
        EXPECT_EQ(view.tls, c.loaded.tls);
        EXPECT_EQ(view.keyFile, c.loaded.keyFile);
    }
}

TEST_F(SettingsWindows, FtpFtpsAndSftpAreOneChoiceAtATime)
{
    EXPECT_EQ(Form2->Esftp->text(), QStringLiteral("SFTP (SSH)"));
    EXPECT_EQ(Form2->Label6->text(), QStringLiteral("Clé"));
    EXPECT_EQ(Way(), (WayFields { false, false, "", true, false, false })) << "plain FTP at first";
    // Ticked at the start so that the test can tell a box that was disabled by SFTP from one that
    // was also cleared.
    Form2->Epassif->setChecked(true);
    Form2->Etls->click();
    EXPECT_EQ(Way(), (WayFields { true, false, "", true, true, false }));
    Form2->Esftp->click();
    EXPECT_EQ(Way(), (WayFields { false, true, "", false, true, true })) << "SFTP clears FTPS";
    EXPECT_TRUE(Form2->Epassif->isChecked()) << "passive mode is set aside, not cleared";
    Form2->Etls->click();
    EXPECT_EQ(Way(), (WayFields { true, false, "", true, true, false })) << "FTPS clears SFTP";
    // Clicking the active choice again goes back to plain FTP, not to the SFTP chosen before it.
    Form2->Etls->click();
    EXPECT_EQ(Way(), (WayFields { false, false, "", true, false, false }));
}

TEST_F(SettingsWindows, FtpSaveWritesSftpAndTheKeyFileLastAndALoadGivesThemBack)
{
    // The port is part of the server text, which is written and read back whole.
    Form2->Eserveur->setText(QStringLiteral("ssh.x:2222"));
    Form2->Esftp->setChecked(true);
    Form2->Ecle->setText(QStringLiteral("~/.ssh/id_ed25519"));
    Form2->Eempreinte->setText(QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"));
    Form2->BitBtn1Click();
    EXPECT_EQ(ReadBytes(IniPath()),
        "[FTP]\r\nServeur=ssh.x:2222\r\nIdentifiant=\r\nPasse=\r\nDossier=\r\nPassif=0\r\nTLS=0\r\n"
        "Empreinte=SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU\r\nSFTP=1\r\nCl\xe9=~/.ssh/"
        "id_ed25519\r\n");

    delete Form2;
    Form2 = new TForm2;
    LoadSettingsFile();
    EXPECT_EQ(Way(), (WayFields { false, true, "~/.ssh/id_ed25519", false, true, true }));
    EXPECT_EQ(Form2->Eserveur->text(), QStringLiteral("ssh.x:2222"));
}

// ---------------------------------------------------------------- the rules

TEST_F(SettingsWindows, EachKeystrokeOfTheArchivePeriodAppliesThePeriodRule)
{
    QStringList seen;
    // Qt calls slots in the order they were connected. The dialog made its own connections when it
    // was constructed, so this one runs later and sees the maximum already recomputed.
    QObject::connect(
        Form3->Eperiode2, &QLineEdit::textChanged, Form3, [&seen] { seen << Form3->Emax->text(); });
    Form3->Eperiode2->selectAll();
    QTest::keyClick(Form3->Eperiode2, Qt::Key_Delete);
    QTest::keyClicks(Form3->Eperiode2, QStringLiteral("120"));
    // The first entry is the emptied field. After that 86400, the seconds in a day, is divided by
    // the text so far: by 1 gives 86400, by 12 gives 7200 and by 120 gives 720.
    EXPECT_EQ(seen, (QStringList { "", "86400", "7200", "720" }));
    // The text is now "120a", which is not a number, so the maximum is emptied instead of keeping
    // the last result.
    QTest::keyClicks(Form3->Eperiode2, QStringLiteral("a"));
    EXPECT_EQ(Form3->Emax->text(), QString());
}

TEST_F(SettingsWindows, QualityLabelAndHintFollowTheTrackBar)
{
    Form3->TB->setValue(40);
    EXPECT_EQ(Form3->Label5->text(), QStringLiteral("Qualité JPEG : 40"));
    EXPECT_EQ(Form3->TB->toolTip(), QStringLiteral("40"));
    // The End key moves a slider to its maximum, so this also checks that the range stops at 100.
    QTest::keyClick(Form3->TB, Qt::Key_End);
    EXPECT_EQ(Form3->Label5->text(), QStringLiteral("Qualité JPEG : 100"));
}

TEST_F(SettingsWindows, TicksEnableTheirFieldsAndKeepTheirTexts)
{
    // Set while the field is disabled, so the test can show that neither enabling nor disabling it
    // touches the text.
    Form3->Edossier->setText(QStringLiteral("/mnt/share"));
    Form3->ESLan->click();
    EXPECT_TRUE(Form3->Edossier->isEnabled());
    EXPECT_TRUE(Form3->Bdossier->isEnabled());
    Form3->ESLan->click();
    EXPECT_FALSE(Form3->Edossier->isEnabled());
    EXPECT_FALSE(Form3->Bdossier->isEnabled());
    EXPECT_EQ(Form3->Edossier->text(), QStringLiteral("/mnt/share"));

    Form3->Emouv->click();
    EXPECT_FALSE(Form3->Eperiode1->isEnabled());
    EXPECT_EQ(Form3->Eperiode1->text(), QStringLiteral("10"));
    Form3->Emouv->click();
    EXPECT_TRUE(Form3->Eperiode1->isEnabled());
}

TEST_F(SettingsWindows, ViewsReadTheFieldsAsTheyStandUnsaved)
{
    Form2->Epass->setText(QStringLiteral("pw"));
    Form2->Edossier->setText(QStringLiteral("/ftp/in"));
    // The views hand over the periods, the width and the maximum as raw text, so code that uses
    // them has to cope with something like "10x".
    Form3->Eperiode1->setText(QStringLiteral("10x"));
    Form3->TB->setValue(40);
    Form3->Elan->setChecked(true);
    Form3->Edossier->setText(QStringLiteral("/mnt/n"));
    const FtpSettings ftp = ReadFtpSettings();
    const PhotoSettings photo = ReadPhotoSettings();
    EXPECT_EQ(ftp.password, QStringLiteral("pw"));
    EXPECT_EQ(ftp.folder, QStringLiteral("/ftp/in"));
    EXPECT_EQ(photo.period1Text, QStringLiteral("10x"));
    EXPECT_EQ(photo.period2Text, QStringLiteral("120"));
    EXPECT_EQ(photo.maxImagesText, QStringLiteral("0"));
    EXPECT_EQ(photo.thumbnailWidthText, QStringLiteral("80"));
    EXPECT_EQ(photo.quality, 40);
    EXPECT_TRUE(photo.copyToNetwork);
    EXPECT_FALSE(photo.publishByFtp || photo.storeByFtp || photo.storeToNetwork || photo.motionMode);
    EXPECT_EQ(photo.networkFolder, QStringLiteral("/mnt/n"));
    EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(SettingsWindows, DialogsTabThroughTheirFieldsInOrder)
{
    // Collects up to the given number of widgets that Tab can reach, beginning with the first. The
    // focus chain is a ring, so the walk also ends on coming back to its start.
    const auto chain = [](QWidget* first, int count) {
        QList<QWidget*> order { first };
        QWidget* next = first->nextInFocusChain();
        while (order.size() < count && next != first) {
            // Labels and other widgets that do not take Tab are in the chain too. The policy is a
            // set of flags, so the Tab bit is tested instead of comparing the whole value.
            if (next->focusPolicy() & Qt::TabFocus)
                order << next;
            next = next->nextInFocusChain();
        }
        return order;
    };
    // The fields that are disabled until a tick enables them, enabled for the walk.
    Form2->Esftp->setChecked(true);
    Form2->Eempreinte->setEnabled(true);
    // Has to come after the SFTP tick, which disables passive mode.
    Form2->Epassif->setEnabled(true);
    EXPECT_EQ(chain(Form2->Eserveur, 10),
        (QList<QWidget*> { Form2->Eserveur, Form2->Eident, Form2->Epass, Form2->Edossier, Form2->Epassif,
            Form2->Etls, Form2->Eempreinte, Form2->Esftp, Form2->Ecle, Form2->BitBtn1 }));
    EXPECT_EQ(Form2->Epass->echoMode(), QLineEdit::Password);
    for (const QLineEdit* other : { Form2->Eserveur, Form2->Eident, Form2->Epass })
        EXPECT_GT(Form2->Edossier->width(), other->width()) << "the folder is the widest field";
    EXPECT_EQ(chain(Form3->Emouv, 4),
        (QList<QWidget*> { Form3->Emouv, Form3->Eperiode1, Form3->Eftp, Form3->Elan }));
}

// ---------------------------------------------------------------- driver dialogs

TEST_F(SettingsWindows, DriverButtonsOpenTheCaptureDriversDialogs)
{
    Form3->Button3->click();
    Form3->Button4->click();
    // The first button asks for the format dialog and the second for the source dialog. The fake
    // driver reports both as present by default.
    EXPECT_EQ(
        fakeDriver.dialogsShown, (std::vector<UINT> { WM_CAP_DLG_VIDEOFORMAT, WM_CAP_DLG_VIDEOSOURCE }));
}

TEST_F(SettingsWindows, DriverWithoutTheDialogsIsReported)
{
    // The flags are changed before the clicks because the fake answers the capability query with
    // their value at that moment.
    fakeDriver.hasFormatDialog = false;
    fakeDriver.hasSourceDialog = false;
    Form3->show();
    testing::internal::CaptureStderr();
    Form3->Button3->click();
    Form3->Button4->click();
    // Each button reports its own text, and the exact comparison shows that there is one message
    // for each click and in that order.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Pas bon format !\nPas bon !\n");
    EXPECT_TRUE(fakeDriver.dialogsShown.empty());
    EXPECT_TRUE(Form3->isVisible());
    Form3->hide();
}

// ---------------------------------------------------------------- folder choice

// The chooser's answer, given while it is shown modally.
void AnswerChooser(std::function<void()> answer)
{
    // Must be called before the click that opens the chooser, since that click returns only once
    // the chooser has closed. The timer fires when the modal loop starts handling events, and it
    // serves a single opening. With Form4 as its context it is dropped if the form is deleted
    // first.
    QTimer::singleShot(0, Form4, [answer = std::move(answer)] {
        ASSERT_TRUE(Form4->isVisible());
        answer();
    });
}

TEST_F(SettingsWindows, FolderChoiceFollowsTheChooserProtocol)
{
    // The button that opens the chooser is enabled only by a network tick, and click() does
    // nothing on a disabled button.
    Form3->ESLan->setChecked(true);
    Form3->Edossier->setText(QStringLiteral("/keep"));

    // An answer left from earlier must be cleared when the chooser opens. Otherwise closing the
    // chooser without a choice would put the old path into the field.
    ChosenFolder = QStringLiteral("/stale answer");
    AnswerChooser([] { Form4->reject(); }); // its close box
    Form3->Bdossier->click();
    EXPECT_EQ(Form3->Edossier->text(), QStringLiteral("/keep"));
    EXPECT_EQ(ChosenFolder, QString());

    AnswerChooser([] { Form4->BitBtn1->click(); }); // nothing selected
    Form3->Bdossier->click();
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_EQ(Form3->Edossier->text(), QStringLiteral("/keep"));

    // Sets the answer and closes the form without its button: the dialog takes whatever
    // ChosenFolder holds once the chooser has closed, and an empty value means keep the old text.
    AnswerChooser([] {
        ChosenFolder = QStringLiteral("/srv/été");
        Form4->close();
    });
    Form3->Bdossier->click();
    EXPECT_EQ(Form3->Edossier->text(), QStringLiteral("/srv/été"));
}

// Choosing in the chooser's tree: the folder fills Edossier; then the
// computer node, which is no folder, leaves it as it was.
TEST_F(SettingsWindows, AFolderChosenInTheTreeFillsTheNetworkFolder)
{
    Form3->ESLan->setChecked(true);
    Form3->Edossier->setText(QStringLiteral("/keep"));

    AnswerChooser([] {
        TTreeNode* folder = Form4->FT->LocatePath(QStringLiteral("/srv/été"), false);
        ASSERT_NE(folder, nullptr);
        folder->setSelected(true);
        Form4->BitBtn1->click();
    });
    Form3->Bdossier->click();
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_EQ(Form3->Edossier->text(), QStringLiteral("/srv/été"));
    // The view reads the field, so the chosen folder takes effect before any save.
    EXPECT_EQ(ReadPhotoSettings().networkFolder, QStringLiteral("/srv/été"));

    AnswerChooser([] {
        // The earlier choice is dropped first, so the computer node is the only one selected when
        // the button is clicked.
        Form4->FT->clearSelection();
        Form4->FT->FindNodeOfKind(nkComputer)->setSelected(true);
        Form4->BitBtn1->click();
    });
    Form3->Bdossier->click();
    // The answer stays empty for a node that is no folder, so the field keeps the path from the
    // first choice.
    EXPECT_EQ(ChosenFolder, QString());
    EXPECT_EQ(Form3->Edossier->text(), QStringLiteral("/srv/été"));
}
} // namespace
