// The database food search window on the example study's pick list, made, shown and read as the food
// question wizard and its dialogs do: what it shows, typing that narrows the list, choosing one line or
// several, the ways of closing it, a search that fails, and pictures of it for a developer to look at.
#include "opAddDatabaseFood.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SettingsDialogSupport.h"
#include "opFoodSearch.h"

namespace {

namespace fs = std::filesystem;
using namespace settingsdialogs;
using Lines = std::vector<std::string>;

Lines Listed(const TformAddDbFood& form) {
  Lines lines;
  for (int i = 0; i < form.lbFoodSearch->Count(); ++i)
    lines.push_back(form.lbFoodSearch->Item(i));
  return lines;
}

// A click on a line of the list, with the keyboard modifiers given.
void ClickLine(TformAddDbFood& form, int line, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  TListBox& list = *form.lbFoodSearch;
  list.scrollToItem(list.item(line));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, list.visualItemRect(list.item(line)).center());
}

class AddDbFoodTest : public SettingsDialogTest {
protected:
  // The example study, whose foods database has 30 foods.
  void OpenExample() {
    const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
    fs::copy_file(examples / "foods.csv", foods, fs::copy_options::overwrite_existing);
    Open(testsupport::ReadFile((examples / "example.qdd").string()).c_str());
  }

  // What a caller does: makes the dialog for one search, shows it, and reads the selection after OK.
  // work runs while the dialog is open, once its first activation has listed the lines.
  std::string CallerPicks(const char* caption, bool multiple, const std::function<void(TformAddDbFood&)>& work,
                          int* result = nullptr) {
    TformAddDbFood form(editor.get(), editor->Context(), caption, multiple);
    bool open = false;
    TForm::QueueModalHook([&](TForm& shown) {
      PumpEvents();
      open = &shown == &form && form.isVisible() && form.IsModal();
      work(form);
    });
    const int modal = form.ShowModal();
    EXPECT_TRUE(open);
    if (result)
      *result = modal;
    return modal == mrOk ? form.GetSelection().GetCString() : "";
  }
};

TEST_F(AddDbFoodTest, ShowsItsCaptionsAndListsEveryLineWhenItOpens) {
  OpenExample();
  const struct {
    const char* caption;
    bool multiple;
    const char* shown;
  } captions[] = {
      {nullptr, true, "Select Database Foods"},
      {nullptr, false, "Select Database Food"},
      {"", false, "Select Database Food"},
      {"Foods for Milk Question", true, "Foods for Milk Question"},
  };
  for (const auto& c : captions) {
    SCOPED_TRACE(c.shown);
    CallerPicks(c.caption, c.multiple, [&](TformAddDbFood& form) {
      EXPECT_EQ(c.shown, form.Caption());
      EXPECT_EQ(c.multiple, form.lbFoodSearch->MultiSelect());
      EXPECT_EQ("You may search on Food Id or Food Name", form.Label1->Caption());
      EXPECT_EQ("Search Text:", form.Label2->Caption());
      EXPECT_EQ("Matches:", form.Label3->Caption());
      EXPECT_EQ("Add", form.pbAdd->Caption());
      EXPECT_EQ("Cancel", form.pbCancel->Caption());
      EXPECT_EQ("Help", form.pbHelp->Caption());
      EXPECT_FALSE(form.pbHelp->isEnabled());
      EXPECT_FALSE(form.pbAdd->isEnabled());
      EXPECT_TRUE(form.ebSearchText->hasFocus());
      EXPECT_EQ("", form.ebSearchText->Text());
      const Lines lines = Listed(form);
      ASSERT_EQ(31u, lines.size());
      EXPECT_EQ("000 No nutrient value", lines.front());
      EXPECT_EQ("001 Whole milk", lines[1]);
      EXPECT_EQ("030 Other fruit", lines.back());
      // Every caption whole: the title with room for the close box, each label and button, and the
      // longest line of the list.
      const QFontMetrics title(QApplication::font());
      EXPECT_LE(title.horizontalAdvance(QString::fromStdString(form.Caption())) + 80, form.width());
      for (QWidget* control : std::initializer_list<QWidget*>{form.Label1, form.Label2, form.Label3, form.pbAdd,
                                                              form.pbCancel, form.pbHelp})
        EXPECT_LE(control->sizeHint().width(), control->width()) << control->objectName().toStdString();
      const QFontMetrics list(form.lbFoodSearch->font());
      EXPECT_LE(list.horizontalAdvance(QString(54, QChar('W'))) * 3 / 4, form.lbFoodSearch->viewport()->width());
    });
  }
  EXPECT_TRUE(services.messages.empty()) << Shown();
}

TEST_F(AddDbFoodTest, TypingNarrowsTheListWordByWord) {
  OpenExample();
  CallerPicks(nullptr, false, [&](TformAddDbFood& form) {
    const struct {
      const char* typed;  // the edit's whole text after typing
      Lines listed;
    } steps[] = {
        {"m", {"001 Whole milk", "002 Low-fat milk", "023 Oatmeal", "024 Muesli", "026 Milk chocolate", "029 Tomatoes"}},
        {"mil", {"001 Whole milk", "002 Low-fat milk", "026 Milk chocolate"}},
        {"mil CHOC", {"026 Milk chocolate"}},
        {"mil CHOC x", {}},
        {"ORANGE", {"015 Orange", "028 Orange juice"}},
        {"\"orange\"   juice", {"028 Orange juice"}},
        {"013", {"013 Apple"}},
        {"low-fat {", {}},
        {"low-fat", {"002 Low-fat milk"}},
        {"", Listed(form)},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.typed);
      // A line chosen before the text changes: Add is disabled again with the new list.
      if (form.lbFoodSearch->Count() > 0) {
        ClickLine(form, 0);
        ASSERT_TRUE(form.pbAdd->isEnabled());
      }
      if (*step.typed) {
        TypeOver(form.ebSearchText, step.typed);
      } else {
        form.ebSearchText->selectAll();
        QTest::keyClick(form.ebSearchText, Qt::Key_Backspace);
      }
      EXPECT_EQ(step.typed, form.ebSearchText->Text());
      EXPECT_EQ(step.listed, Listed(form));
      // The only match left is chosen; among several, none is until the person chooses.
      EXPECT_EQ(form.pbAdd->isEnabled(), step.listed.size() == 1);
      EXPECT_EQ(form.lbFoodSearch->ItemIndex(), step.listed.size() == 1 ? 0 : -1);
      EXPECT_EQ(TCursor::Default, Screen->Cursor());
    }
    form.pbCancel->Click();
  });
  EXPECT_TRUE(services.messages.empty()) << Shown();
}

TEST_F(AddDbFoodTest, SingleSelectionGivesTheCurrentLine) {
  OpenExample();
  const struct {
    const char* label;
    std::function<void(TformAddDbFood&)> work;
    int result;
    const char* selection;
  } cases[] = {
      {"Add",
       [](TformAddDbFood& f) {
         TypeOver(f.ebSearchText, "milk");
         ClickLine(f, 2);
         EXPECT_TRUE(f.pbAdd->isEnabled());
         f.pbAdd->Click();
       },
       mrOk, "026 Milk chocolate"},
      {"the last line clicked",
       [](TformAddDbFood& f) {
         ClickLine(f, 5);
         ClickLine(f, 0);
         f.pbAdd->Click();
       },
       mrOk, "000 No nutrient value"},
      {"Return, Add being the default button",
       [](TformAddDbFood& f) {
         TypeOver(f.ebSearchText, "milk");
         QTest::keyClick(f.ebSearchText, Qt::Key_Return);
         EXPECT_TRUE(f.isVisible()) << "nothing chosen yet among several matches";
         ClickLine(f, 1);
         f.ebSearchText->setFocus();
         QTest::keyClick(f.ebSearchText, Qt::Key_Return);
       },
       mrOk, "002 Low-fat milk"},
      {"Add with a single match left",
       [](TformAddDbFood& f) {
         TypeOver(f.ebSearchText, "choc");
         ASSERT_EQ(f.lbFoodSearch->Count(), 1);
         f.pbAdd->Click();
       },
       mrOk, "026 Milk chocolate"},
      {"Return in the search field with a single match",
       [](TformAddDbFood& f) {
         TypeOver(f.ebSearchText, "beef");
         ASSERT_EQ(f.lbFoodSearch->Count(), 1);
         QTest::keyClick(f.ebSearchText, Qt::Key_Return);
       },
       mrOk, "006 Beef"},
      {"Down from the search field chooses the first match, Down again the next, Return adds it",
       [](TformAddDbFood& f) {
         TypeOver(f.ebSearchText, "milk");
         QTest::keyClick(f.ebSearchText, Qt::Key_Down);
         EXPECT_TRUE(f.lbFoodSearch->hasFocus());
         EXPECT_EQ(f.lbFoodSearch->ItemIndex(), 0);
         EXPECT_TRUE(f.pbAdd->isEnabled());
         QTest::keyClick(f.lbFoodSearch, Qt::Key_Down);
         QTest::keyClick(f.lbFoodSearch, Qt::Key_Return);
       },
       mrOk, "002 Low-fat milk"},
      {"a double click",
       [](TformAddDbFood& f) {
         TypeOver(f.ebSearchText, "juice");
         TListBox& list = *f.lbFoodSearch;
         QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(0)).center());
       },
       mrOk, "028 Orange juice"},
      {"Cancel after choosing",
       [](TformAddDbFood& f) {
         ClickLine(f, 3);
         f.pbCancel->Click();
       },
       mrCancel, ""},
      {"Escape", [](TformAddDbFood& f) { QTest::keyClick(f.ebSearchText, Qt::Key_Escape); }, mrCancel, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int result = mrNone;
    EXPECT_EQ(c.selection, CallerPicks(nullptr, false, c.work, &result));
    EXPECT_EQ(c.result, result);
  }
  EXPECT_TRUE(services.messages.empty()) << Shown();
}

TEST_F(AddDbFoodTest, MultipleSelectionJoinsTheChosenLinesInListOrder) {
  OpenExample();
  int result = mrNone;
  const std::string chosen = CallerPicks(
      nullptr, true,
      [](TformAddDbFood& f) {
        TypeOver(f.ebSearchText, "milk");
        ASSERT_EQ(3, f.lbFoodSearch->Count());
        ClickLine(f, 2);
        EXPECT_TRUE(f.pbAdd->isEnabled());
        ClickLine(f, 0, Qt::ControlModifier);
        ClickLine(f, 1, Qt::ControlModifier);
        EXPECT_EQ(3, f.lbFoodSearch->SelCount());
        // Two lines chosen, then one of them given back: Add stays; the last one given back: it goes.
        ClickLine(f, 1, Qt::ControlModifier);
        EXPECT_TRUE(f.pbAdd->isEnabled());
        ClickLine(f, 0, Qt::ControlModifier);
        ClickLine(f, 2, Qt::ControlModifier);
        EXPECT_EQ(0, f.lbFoodSearch->SelCount());
        EXPECT_FALSE(f.pbAdd->isEnabled());
        // A click below the last line leaves nothing chosen either.
        ClickLine(f, 1);
        EXPECT_TRUE(f.pbAdd->isEnabled());
        QTest::mouseClick(f.lbFoodSearch->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(20, f.lbFoodSearch->viewport()->height() - 4));
        EXPECT_EQ(0, f.lbFoodSearch->SelCount());
        EXPECT_FALSE(f.pbAdd->isEnabled());
        // Chosen from the bottom up, given in the list's order.
        ClickLine(f, 2);
        ClickLine(f, 0, Qt::ControlModifier);
        f.pbAdd->Click();
      },
      &result);
  EXPECT_EQ(mrOk, result);
  EXPECT_EQ("001 Whole milk~026 Milk chocolate", chosen);

  // A second showing of the same dialog appends to what the selection holds; Cancel adds nothing.
  TformAddDbFood form(editor.get(), editor->Context(), nullptr, true);
  TForm::QueueModalHook([](TForm& f) {
    auto& food = dynamic_cast<TformAddDbFood&>(f);
    PumpEvents();
    ClickLine(food, 0);
    food.pbAdd->Click();
  });
  ASSERT_EQ(mrOk, form.ShowModal());
  TForm::QueueModalHook([](TForm& f) {
    auto& food = dynamic_cast<TformAddDbFood&>(f);
    PumpEvents();
    TypeOver(food.ebSearchText, "013");
    ClickLine(food, 0);
    food.pbAdd->Click();
  });
  ASSERT_EQ(mrOk, form.ShowModal());
  EXPECT_STREQ("000 No nutrient value~013 Apple", form.GetSelection().GetCString());
  TForm::QueueModalHook([](TForm& f) {
    auto& food = dynamic_cast<TformAddDbFood&>(f);
    PumpEvents();
    ClickLine(food, 5);
    food.pbCancel->Click();
  });
  EXPECT_EQ(mrCancel, form.ShowModal());
  EXPECT_STREQ("000 No nutrient value~013 Apple", form.GetSelection().GetCString());
}

TEST_F(AddDbFoodTest, ComingBackToTheDialogKeepsWhatTheTypedTextFound) {
  OpenExample();
  CallerPicks(nullptr, false, [&](TformAddDbFood& form) {
    TypeOver(form.ebSearchText, "juice");
    ClickLine(form, 0);
    TForm other(nullptr, "formOther", "Other", 200, 100);
    other.Show();
    PumpEvents();
    ASSERT_TRUE(other.isActiveWindow());
    other.Hide();
    form.activateWindow();
    PumpEvents();
    ASSERT_TRUE(form.isActiveWindow());
    EXPECT_EQ(Lines{"028 Orange juice"}, Listed(form));
    EXPECT_TRUE(form.pbAdd->isEnabled());
    form.pbAdd->Click();
  });
}

// A box that notes, as it is shown, the screen cursor and whether the pick list is still open.
class NotingServices : public orvScriptedWindowServices {
public:
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override {
    cursors.push_back(Screen->Cursor());
    openLists.push_back(OpenDescriptors());
    return orvScriptedWindowServices::ShowMessageBox(text, caption, buttons, icon);
  }
  int OpenDescriptors() const {
    int count = 0;
    const fs::path wanted = fs::weakly_canonical(pickList);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (fs::read_symlink(entry.path(), error) == wanted && !error)
        ++count;
    }
    return count;
  }

  std::string pickList;
  std::vector<TCursor> cursors;
  std::vector<int> openLists;
};

TEST_F(AddDbFoodTest, AFailedSearchIsShownAndTheDialogStaysUsable) {
  OpenExample();
  NotingServices noting;
  orvWindowServicesScope notingScope(noting);
  const std::string structure = editor->Context().GetStructureName().GetCString();
  noting.pickList = editor->Context().GetPickListName().GetCString();
  const std::string written = testsupport::ReadFile(structure);
  // A structure file that names another field: every statement fails, the empty text still lists.
  std::string renamed = written;
  renamed.replace(renamed.find("FieldName=Food Id/Name"), 22, "FieldName=Name");

  const std::string chosen = CallerPicks(nullptr, false, [&](TformAddDbFood& form) {
    EXPECT_EQ(31, form.lbFoodSearch->Count());
    testsupport::WriteFile(structure, renamed);
    TypeOver(form.ebSearchText, "m");
    ASSERT_EQ(1u, noting.messages.size());
    const orvShownMessage& box = noting.messages[0];
    EXPECT_NE(std::string::npos, box.text.find("SearchFoods()")) << box.text;
    EXPECT_NE(std::string::npos, box.text.find("TformAddDbFood")) << box.text;
    EXPECT_NE(std::string::npos, box.caption.find("Food Id/Name")) << box.caption;
    EXPECT_EQ(0, form.lbFoodSearch->Count());
    EXPECT_FALSE(form.pbAdd->isEnabled());
    EXPECT_EQ(TCursor::Default, Screen->Cursor());

    // Put right, the next change searches again; the dialog goes on as before.
    testsupport::WriteFile(structure, written);
    QTest::keyClicks(form.ebSearchText, "ilk");
    EXPECT_EQ(1u, noting.messages.size());
    EXPECT_EQ((Lines{"001 Whole milk", "002 Low-fat milk", "026 Milk chocolate"}), Listed(form));
    ClickLine(form, 1);
    form.pbAdd->Click();
  });
  EXPECT_EQ("002 Low-fat milk", chosen);
  ASSERT_EQ(1u, noting.cursors.size());
  EXPECT_EQ(TCursor::Default, noting.cursors[0]);
  EXPECT_EQ(0, noting.openLists[0]) << "the pick list is closed before the box shows";
  EXPECT_EQ(0, noting.OpenDescriptors());

  // A pick list that is gone: the listing on opening fails once, and Cancel still closes.
  fs::remove(noting.pickList);
  int result = mrNone;
  CallerPicks(
      nullptr, true,
      [&](TformAddDbFood& form) {
        EXPECT_EQ(0, form.lbFoodSearch->Count());
        form.activateWindow();
        PumpEvents();
        form.pbCancel->Click();
      },
      &result);
  EXPECT_EQ(mrCancel, result);
  EXPECT_EQ(2u, noting.messages.size());
}

TEST_F(AddDbFoodTest, Screenshots) {
  if (editorwindow::ScreenshotFolder().empty())
    GTEST_SKIP() << "QUENDA_SCREENSHOTS names no folder";
  const auto save = editorwindow::SaveScreenshot;
  OpenExample();
  CallerPicks(nullptr, true, [&](TformAddDbFood& form) {
    save(form, "editor-add-db-food-all");
    TypeOver(form.ebSearchText, "milk");
    ClickLine(form, 0);
    ClickLine(form, 2, Qt::ControlModifier);
    save(form, "editor-add-db-food-milk");
    form.pbCancel->Click();
  });
}

}  // namespace
