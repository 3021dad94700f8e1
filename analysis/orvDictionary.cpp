// The data dictionary in memory: loading a QDD file and driving each respondent record through it.
#include "orvDictionary.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>
#include <string>

#include "ZdArray.h"
#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "orvDatabase.h"
#include "orvExclusions.h"
#include "orvFoodGroup.h"
#include "orvFoodList.h"
#include "orvFoodQuestion.h"
#include "orvFoodType.h"
#include "orvFormats.h"
#include "orvFreqAnswer.h"
#include "orvIniReading.h"
#include "orvOther.h"
#include "orvSupplement.h"
#include "orvUtil.h"

namespace {

// The class name that every trace, call path and refusal in this file carries, except the few that
// pass their own.
const char kClass[] = "TDictionary";
// Raised by RequireLoaded, Indexed, FindDescribed and the TSource constructor, and by
// ExcludeRecord through ZdGenerateException, whenever the dictionary has not been loaded or has
// been released by Free.
const char kNotLoaded[] = "Invalid call:  dictionary information has not been loaded from the QDD file.";
const char kNoRespondentID[] = "Error in QDD file - Respondent ID not specified and is required.";
// Used both for an [Open Food List n] section that is missing and for one whose columns are
// unusable, so the two refusals begin alike.
const char kMissingOpenFood[] = "Invalid QDD file, missing Open Food Format";

// The section of that name when it exists with at least one key, else null (nothing is created).
ZdIniSection* SectionWithKeys(ZdIniFile& qdd, const std::string& name) {
  // The section is looked up by index rather than fetched by name, so a missing section stays
  // missing.
  const int32_t index = qdd.GetSectionIndex(name.c_str());
  if (index < 0)
    return nullptr;
  ZdIniSection* section = qdd.GetSection(index);
  // A section that stands in the file with no keys counts as absent, like one that is not there at
  // all.
  return section->GetNumLines() > 0 ? section : nullptr;
}

// A section the count promises: missing or empty raises the loader's message.
ZdIniSection* RequiredSection(ZdIniFile& qdd, const std::string& name, const char* message) {
  // The message is the caller's own, so each loader keeps its wording; LoadSeasonProps and
  // LoadFrequencyFormats add the section's name in their own catch.
  ZdIniSection* section = SectionWithKeys(qdd, name);
  if (!section)
    ThrowINIException(message, kClass);
  return section;
}

}  // namespace

// Runs body and returns what it returns. On a ZdException it first releases every part of the
// dictionary and adds label to the call path, then rethrows, so after a failed record every later
// call that checks loaded_ refuses with kNotLoaded. An exception of any other type passes without
// freeing.
template <class F>
auto TDictionary::Releasing(const char* label, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (ZdException& e) {
    Free();
    e.AddCallpath(label, kClass, nullptr);
    throw;
  }
}

// Reads the QDD file as one version through orvIniReading and loads it. Any exception releases the
// parts built so far before it leaves, since a constructor that throws never reaches ~TDictionary.
TDictionary::TDictionary(const ZdFileName& qdd, const char* foodsDatabase) {
  ZdTraced("TDictionary(ZdFileName)", kClass, [&] {
    try {
      // Init must come first: it allocates the parts the loaders fill and zeroes the counts their
      // loops run to.
      Init();
      LoadDictionary(orvIniReading::ReadDictionary(qdd.GetFullPath()), foodsDatabase);
    } catch (...) {
      Free();
      throw;
    }
  });
}

// The same load over a reading made before, whatever the file holds now; the trace carries the
// same label as the file-name constructor.
TDictionary::TDictionary(const std::shared_ptr<const orvIniReading>& qdd, const char* foodsDatabase) {
  ZdTraced("TDictionary(ZdFileName)", kClass, [&] {
    try {
      Init();
      LoadDictionary(qdd, foodsDatabase);
    } catch (...) {
      Free();
      throw;
    }
  });
}

// Rebuilds a dictionary from what another one handed out with GetSource: the same shared reading,
// path and foods database, loaded again without reading the file. A source without a reading is
// refused as not loaded.
TDictionary::TDictionary(const TSource& source) {
  ZdTraced("TDictionary(TSource)", kClass, [&] {
    try {
      Init();
      if (!source.qdd) ThrowQuestException(kNotLoaded, kClass);
      fileAsRead_ = source.qdd;
      path_ = source.path;
      // The loaders get a clone of their own, while fileAsRead_ keeps the shared reading for the
      // next GetSource.
      qdd_ = fileAsRead_->Clone();
      databaseName_ = source.foodsDatabase;
      LoadSections();
    } catch (...) {
      Free();
      throw;
    }
  });
}

TDictionary::~TDictionary() { Free(); }

// Zeroes every count, sets the default size code to 1 and allocates fresh, empty parts; nothing is
// read from the file here.
void TDictionary::Init() {
  freqStatus_ = 0;
  defaultSizeCode_ = 1;
  idFirstColumn_ = idLastColumn_ = 0;
  loaded_ = false;
  numFoodTypes_ = numFoodGroups_ = numFoodLists_ = numFoodQuests_ = 0;
  numFrequencyFormats_ = numOpenFoodLists_ = numSeasonFormats_ = numSizeFormats_ = 0;
  propFlag_ = 0;
  checkFrequencyMissing_ = false;
  qdd_.reset();
  ageParams_ = std::make_unique<TAgeParams>();
  exclusions_ = std::make_unique<TExclusions>();
  freqFormats_ = std::make_unique<TFoodFreqFormats>();
  options_ = std::make_unique<TOptions>();
  propInfo_ = std::make_unique<TPropInfo>();
  supplements_ = std::make_unique<TSupplements>();
}

// Releases every part and clears every list, and never throws, so it can run inside a catch.
// Groups go with the daily-food pointers they hold, which they never own, and the accessors that
// test a pointer (age, exclusions, supplements) refuse after it.
void TDictionary::Free() noexcept {
  ageParams_.reset();
  exclusions_.reset();
  foodTypes_.clear();
  // Groups hold pointers to the record's daily foods but never own them.
  foodGroups_.clear();
  groupFoodStarts_.clear();
  groupsOfFood_.clear();
  foodLists_.clear();
  foodQuests_.clear();
  freqFormats_.reset();
  qdd_.reset();
  fileAsRead_.reset();
  openFoods_.clear();
  options_.reset();
  otherQuestions_.clear();
  propInfo_.reset();
  seasonProps_.clear();
  sizeFormats_.clear();
  supplements_.reset();
  // Every accessor then reports "not loaded" rather than reaching a released part.
  loaded_ = false;
}

// Takes a reading of the dictionary (a null one is refused), keeps its sections and path, and
// loads a clone of them; foodsDatabase may be null, which leaves the database name empty.
void TDictionary::LoadDictionary(const std::shared_ptr<const orvIniReading>& qdd, const char* foodsDatabase) {
  ZdTraced("LoadDictionary()", kClass, [&] {
    if (!qdd) ZdGenerateException("No reading of the data dictionary was given", kClass);
    // One version of the file, read without creating it: a mistyped name must not leave an empty dictionary
    // behind.
    fileAsRead_ = qdd->sections;
    path_ = qdd->path;
    qdd_ = fileAsRead_->Clone();
    // A null foods database is kept as an empty name, so GetDatabaseName never sees a null text.
    databaseName_.Set(foodsDatabase ? foodsDatabase : "");
    LoadSections();
  });
}

// Not traced on its own: a failure's call path names the load that asked for it.
void TDictionary::LoadSections() {
  // The catches are tried in order: a QDD refusal is named and passed on, any other orvException
  // passes as it is, and a remaining ZdException is turned into a QDD refusal naming the
  // dictionary.
  try {
    LoadEverySection();
  } catch (orvINIException& e) {
    // A refusal names the dictionary it refuses.
    orvNameQddRefusal(e, path_);
    throw;
  } catch (orvException&) {
    throw;
  } catch (ZdException& e) {
    // Whatever the loaders refuse is the dictionary's fault, not a data record's (none is read yet): it is told
    // as the dictionary's, naming it, whatever kind of exception carried it.
    orvINIException refusal = orvAsQddRefusal(e);
    orvNameQddRefusal(refusal, path_);
    // The converted copy is thrown, so a caller sees an orvINIException whatever kind the loader
    // raised.
    throw refusal;
  }
}

// The order of the loads is what each needs: [Questionnaire] gives the counts every numbered loop
// runs to, and Line Format gives exclusions their record length and codes. Prop formats, food
// types and size formats are handed to the food lists and questions; the question, list and
// open-food counts size each food group.
void TDictionary::LoadEverySection() {
  // Fields and counted keys by the rule of every reader, whether or not the reading was checked before.
  orvCheckQddFields(*qdd_, path_.c_str());
  // [Respondent ID] follows [Questionnaire] because its missing keys keep the ID columns
  // [Questionnaire] set.
  orvInQddSection("Questionnaire", [&] { LoadQuestionnaireSection(); });
  orvInQddSection("Respondent ID", [&] { LoadRespondentIDSection(); });
  orvInQddSection("Line Format", [&] { lineFormat_.LoadSection(qdd_.get()); });
  // Exclusions and supplements read several sections each, and name them.
  exclusions_->LoadIni(qdd_.get(), lineFormat_.GetRecordLength(), lineFormat_.GetMissingCode(),
                       lineFormat_.GetUnmarkedCode());
  supplements_->LoadIni(qdd_.get(), otherQuestions_);
  LoadSeasonProps();
  LoadFrequencyFormats();
  orvInQddSection("Prop Format", [&] { propInfo_->LoadPropFormats(qdd_.get()); });
  LoadFoodTypes();
  LoadSizeFormats();
  // Age variables are checked against the record length that Line Format read.
  orvInQddSection("Age", [&] { ageParams_->LoadAgeVars(qdd_.get(), lineFormat_.GetRecordLength()); });
  orvInQddSection("Sex", [&] { LoadSex(); });
  LoadFoodGroups();
  LoadFoodLists();
  LoadFoodQuests();
  LoadOpenFoods();
  LoadOtherQuestions();
  // Set only after every section has loaded; a refusal above leaves the dictionary reporting "not
  // loaded".
  loaded_ = true;
  // LoadQuestionnaireSection refused a file without a [Questionnaire] that has keys, so the
  // section is there; the key defaults to false.
  checkFrequencyMissing_ = qdd_->GetSection("Questionnaire")->GetBool("Check Frequency Missing", false);
}

// Stores the respondent ID as the inclusive columns start to start + length - 1, worked out in 64
// bits so a large length cannot wrap. Start 10 with length 8 gives columns 10 to 17; start 32000
// with length 1000 reaches 32999 and is refused.
void TDictionary::SetIDColumns(int32_t start, int32_t length) {
  // A column beyond any record would otherwise wrap round into a valid one and read the wrong text.
  const int64_t last = static_cast<int64_t>(start) + length - 1;
  if (start <= 0 || start > INT16_MAX || last > INT16_MAX)
    ThrowQuestException((std::string(kNoRespondentID) + "  Its \"Start Column\" is " + std::to_string(start) +
                         " and its \"Length\" " + std::to_string(length) +
                         ": its columns must lie within 1 to 32767.")
                            .c_str(),
                        kClass);
  idFirstColumn_ = static_cast<int16_t>(start);
  idLastColumn_ = static_cast<int16_t>(last);
}

void TDictionary::LoadQuestionnaireSection() {
  ZdTraced("LoadQuestionnaireSection()", kClass, [&] {
    // Without its [Questionnaire] (missing, misspelt or empty) a file holds no questionnaire at all: read
    // with every count 0 it would analyse no food and say nothing.
    const ZdIniSection* questionnaire = SectionWithKeys(*qdd_, "Questionnaire");
    // A missing, misspelt or empty [Questionnaire] is refused with the file's path and the
    // section's name set on the refusal.
    if (!questionnaire) {
      const std::string message = std::string("File:  ") + path_ +
                                  "\nIs not a valid Questionnaire Data Dictionary file: it has no [Questionnaire] "
                                  "section.";
      orvINIException e(message.c_str(), kClass, nullptr);
      e.SetSectionName("Questionnaire");
      throw e;
    }
    const ZdIniSection& section = *questionnaire;
    // Each count defaults to 0, so a kind that goes unnamed simply has no questions, and its loop
    // loads nothing.
    numFoodTypes_ = GetQddShort(section, "Number of Food Type Questions", 0);
    numFoodGroups_ = GetQddShort(section, "Number of Food Groups", 0);
    numFoodQuests_ = GetQddShort(section, "Number of Food Questions", 0);
    numFoodLists_ = GetQddShort(section, "Number of Food List Questions", 0);
    numFrequencyFormats_ = GetQddShort(section, "Number of Frequency Formats", 0);
    numOpenFoodLists_ = GetQddShort(section, "Number of Open Food Lists", 0);
    numSeasonFormats_ = GetQddShort(section, "Number of Season Formats", 0);
    numSizeFormats_ = GetQddShort(section, "Number of Size Formats", 0);
    defaultSizeCode_ = GetQddShort(section, "Default Size Code", 1);
    // The ID defaults to column 1, one column long; [Respondent ID] may move it next.
    SetIDColumns(GetQddShort(section, "Start Column", 1), GetQddShort(section, "Length", 1));
  });
}

void TDictionary::LoadRespondentIDSection() {
  ZdTraced("LoadRespondentIDSection()", kClass, [&] {
    // What [Respondent ID] leaves out keeps the columns [Questionnaire] gave, so an ID named only there is
    // still read where it stands.
    const ZdIniSection* section = SectionWithKeys(*qdd_, "Respondent ID");
    if (!section)
      return;
    // Each missing key keeps the columns already set: with columns 10 to 17 and a section naming
    // only "Start Column" 20, the length stays 8 and the ID takes columns 20 to 27.
    const int32_t start = GetQddShort(*section, "Start Column", idFirstColumn_);
    const int32_t length = GetQddShort(*section, "Length", static_cast<int16_t>(idLastColumn_ - idFirstColumn_ + 1));
    SetIDColumns(start, length);
  });
}

void TDictionary::LoadSeasonProps() {
  ZdTraced("LoadSeasonProps()", kClass, [&] {
    // One proportion per Season Format, and none for a negative count; the slot n - 1 holds Season
    // Format n's "Proportion", which defaults to 0.
    seasonProps_.assign(numSeasonFormats_ > 0 ? static_cast<size_t>(numSeasonFormats_) : 0, 0.0);
    for (int32_t n = 1; n <= numSeasonFormats_; ++n) {
      const NumberedKey name("Season Format", n);
      try {
        const ZdIniSection* section = RequiredSection(*qdd_, name, "Section not found in QDD file.");
        const double proportion = orvGetQddDecimal(*section, "Proportion", 0);
        seasonProps_[static_cast<size_t>(n - 1)] = proportion;
      } catch (orvINIException& e) {
        e.SetSectionName(name.c_str());
        throw;
      }
    }
  });
}

void TDictionary::LoadFrequencyFormats() {
  ZdTraced("LoadFrequencyFormats()", kClass, [&] {
    // Frequency formats are handed over in number order, Frequency Format 1 first; only the
    // section is passed, not its number.
    for (int32_t n = 1; n <= numFrequencyFormats_; ++n) {
      const NumberedKey name("Frequency Format", n);
      try {
        freqFormats_->LoadSection(RequiredSection(*qdd_, name, "Section not found in QDD file."));
      } catch (orvINIException& e) {
        e.SetSectionName(name.c_str());
        throw;
      }
    }
  });
}

void TDictionary::LoadFoodTypes() {
  ZdTraced("LoadFoodTypes()", kClass, [&] {
    // Each food type reads its own section by number, so foodTypes_[n - 1] is Food Type Question
    // n; the section is not looked up here.
    for (int32_t n = 1; n <= numFoodTypes_; ++n) {
      orvInQddSection(NumberedKey("Food Type Question", n), [&] {
        auto type = std::make_unique<TFoodType>();
        type->LoadFoodTypeQuest(qdd_.get(), n);
        foodTypes_.push_back(std::move(type));
      });
    }
  });
}

void TDictionary::LoadSizeFormats() {
  ZdTraced("LoadSizeFormats()", kClass, [&] {
    // Size formats must each stand in the file; sizeFormats_[n - 1] is Size Format n.
    for (int32_t n = 1; n <= numSizeFormats_; ++n) {
      orvInQddSection(NumberedKey("Size Format", n), [&] {
        ZdIniSection* section =
            RequiredSection(*qdd_, NumberedKey("Size Format", n), "Invalid QDD file, missing Size Format");
        auto format = std::make_unique<TSizeFormat>();
        format->LoadIni(section);
        sizeFormats_.push_back(std::move(format));
      });
    }
  });
}

void TDictionary::LoadSex() {
  ZdTraced("LoadSex()", kClass, [&] {
    // Codes default to '0' for male and '1' for female, and the column and default to -1; only the
    // first character of each code is kept, and an empty code falls back to the same default
    // character.
    const ZdIniSection& section = *qdd_->GetSection("Sex");
    const char* male = section.GetString("Male Code", "0");
    const char* female = section.GetString("Female Code", "1");
    const int32_t defaultSex = GetQddShort(section, "Default", -1);
    const int32_t column = GetQddShort(section, "Start Column", -1);
    sex_.Set(static_cast<int16_t>(column), *male ? *male : '0', *female ? *female : '1',
             static_cast<int16_t>(defaultSex));
  });
}

void TDictionary::LoadFoodGroups() {
  ZdTraced("LoadFoodGroups()", kClass, [&] {
    // Food IDs of the adjusting groups loaded so far, to refuse one that a later adjusting group
    // names again.
    std::set<int16_t> adjustedFoods;
    int16_t otherFoodGroups = 0;
    for (int32_t n = 1; n <= numFoodGroups_; ++n) {
      orvInQddSection(NumberedKey("Food Group", n), [&] {
        ZdIniSection* section =
            RequiredSection(*qdd_, NumberedKey("Food Group", n), "Invalid QDD file, missing Food Group section");
        auto group = std::make_unique<TFoodGroup>(numFoodQuests_, numFoodLists_, numOpenFoodLists_);
        group->LoadIni(section, n, otherFoodGroups);
        if (group->IsAdjust()) {
          // A food adjusted by two groups would be corrected twice in one record.
          const int32_t members = group->GetNumMembers();
          // Every member is checked before any is inserted, so a food listed twice in one group is
          // not taken for a food in two groups.
          for (int32_t i = 0; i < members; ++i)
            if (adjustedFoods.count(group->GetMemberId(i)))
              ThrowQuestException(("Error in QDD file - a food is in 2 adjust groups: Food ID " +
                                   std::to_string(group->GetMemberId(i)) + " is in an adjusting group before it too.")
                                      .c_str(),
                                  kClass);
          for (int32_t i = 0; i < members; ++i)
            adjustedFoods.insert(group->GetMemberId(i));
        }
        foodGroups_.push_back(std::move(group));
      });
    }
    // Built once every group is loaded; AddDailyFood reads it for each daily food.
    IndexFoodGroups();
  });
}

// Builds a packed index from food ID to the groups that hold it: groupFoodStarts_[id - base] up to
// groupFoodStarts_[id - base + 1] spans that food's group numbers in groupsOfFood_. The range
// takes each group's first and last member as its lowest and highest, and duplicates are skipped
// only when adjacent, so members are relied on to be in ascending order.
void TDictionary::IndexFoodGroups() {
  groupFoodStarts_.clear();
  groupsOfFood_.clear();
  int32_t low = INT32_MAX;
  int32_t high = INT32_MIN;
  for (const auto& group : foodGroups_)
    if (group->GetNumMembers() > 0) {
      low = std::min<int32_t>(low, group->GetMemberId(0));
      high = std::max<int32_t>(high, group->GetMemberId(group->GetNumMembers() - 1));
    }
  // No group has a member: both vectors stay empty, and AddDailyFood's bound check then finds no
  // group for any food.
  if (low > high)
    return;
  groupFoodBase_ = low;
  // Members from 101 to 105 give 5 food IDs, with base 101.
  const size_t ids = static_cast<size_t>(high - low + 1);
  // Counted first, then placed: each group once per food ID, whatever duplicates its lists hold.
  std::vector<uint32_t> counts(ids + 1, 0);
  auto forEachMember = [&](auto&& visit) {
    for (size_t g = 0; g < foodGroups_.size(); ++g) {
      const TFoodGroup& group = *foodGroups_[g];
      for (int32_t i = 0; i < group.GetNumMembers(); ++i) {
        const int16_t id = group.GetMemberId(i);
        if (i == 0 || id != group.GetMemberId(i - 1))
          visit(static_cast<size_t>(id - low), static_cast<uint16_t>(g));
      }
    }
  };
  forEachMember([&](size_t index, uint16_t) { ++counts[index + 1]; });
  for (size_t i = 1; i <= ids; ++i)
    counts[i] += counts[i - 1];
  // The starts are copied before the placing pass, which advances counts as a cursor per food.
  groupFoodStarts_ = counts;
  groupsOfFood_.resize(counts[ids]);
  // Groups are visited in order, so each food's groups stand in group order, the order
  // AddDailyFood fills them in.
  forEachMember([&](size_t index, uint16_t group) { groupsOfFood_[counts[index]++] = group; });
}

// A question must name a frequency format: without one no record could be read for it, and the failure is
// better reported here, naming the question, than at the first record.
namespace {
// Only a format above 0 passes. The message is cut to the buffer's 160 bytes, and the refusal
// carries the section's name.
void RequireFrequencyFormat(int16_t format, const std::string& sectionName) {
  if (format > 0)
    return;
  char message[160];
  std::snprintf(message, sizeof message, "Error in QDD file - %s has no Frequency Format.", sectionName.c_str());
  orvINIException e(message, kClass, nullptr);
  e.SetSectionName(sectionName.c_str());
  throw e;
}
}  // namespace

void TDictionary::LoadFoodLists() {
  ZdTraced("LoadFoodLists()", kClass, [&] {
    for (int32_t n = 1; n <= numFoodLists_; ++n) {
      const NumberedKey name("Food List Question", n);
      orvInQddSection(name, [&] {
        // Unlike food questions and types, a food list's section is looked up here and must exist.
        ZdIniSection* section = RequiredSection(*qdd_, name, "Invalid QDD file, missing Food List Question");
        auto list = std::make_unique<TFoodList>();
        list->LoadIni(qdd_.get(), section, propInfo_.get(), foodTypes_, numFoodTypes_, sizeFormats_);
        RequireFrequencyFormat(list->GetFreqFormat(), name);
        foodLists_.push_back(std::move(list));
      });
    }
  });
}

void TDictionary::LoadFoodQuests() {
  ZdTraced("LoadFoodQuests()", kClass, [&] {
    for (int32_t n = 1; n <= numFoodQuests_; ++n) {
      orvInQddSection(NumberedKey("Food Question", n), [&] {
        auto question = std::make_unique<TFoodQuest>();
        // The question reads its own section by number, and foodQuests_[n - 1] is Food Question n.
        question->LoadIni(qdd_.get(), n, propInfo_.get(), foodTypes_, numFoodTypes_, sizeFormats_);
        RequireFrequencyFormat(question->GetFreqFormat(), NumberedKey("Food Question", n));
        foodQuests_.push_back(std::move(question));
      });
    }
  });
}

void TDictionary::LoadOpenFoods() {
  ZdTraced("LoadOpenFoods()", kClass, [&] {
    for (int32_t n = 1; n <= numOpenFoodLists_; ++n) {
      orvInQddSection(NumberedKey("Open Food List", n), [&] {
        const ZdIniSection* section = RequiredSection(*qdd_, NumberedKey("Open Food List", n), kMissingOpenFood);
        const int16_t start = GetQddShort(*section, "Start Column", 0);
        const int16_t length = GetQddShort(*section, "Length", 0);
        // Both keys default to 0, so leaving either out refuses the list with the values read.
        if (start <= 0 || length <= 0)
          ThrowQuestException((std::string(kMissingOpenFood) + ": its keys \"Start Column\" (" + std::to_string(start) +
                               ") and \"Length\" (" + std::to_string(length) + ") must both be above 0.")
                                  .c_str(),
                              kClass);
        // Each list's entries go in front of the lists before it, in column order.
        for (int16_t j = 0; j < length; ++j) {
          auto food = std::make_unique<TOpenFood>();
          food->LoadFood(*section, start, j);
          // Entry j goes to position j, in front of the earlier lists. List 1 with entries A0, A1
          // gives [A0, A1]; list 2 with B0, B1, B2 then gives [B0, B1, B2, A0, A1], so the last
          // list comes first.
          openFoods_.insert(openFoods_.begin() + j, std::move(food));
        }
      });
    }
  });
}

void TDictionary::LoadOtherQuestions() {
  ZdTraced("LoadOtherQuestions()", kClass, [&] {
    // No count bounds this loop: Other Question 1, 2 and on are read until the first that is
    // missing or empty, so a gap in the numbering ends the list.
    for (int32_t n = 1;; ++n) {
      const ZdIniSection* section = SectionWithKeys(*qdd_, NumberedKey("Other Question", n));
      if (!section)
        break;
      orvInQddSection(NumberedKey("Other Question", n), [&] {
        auto question = std::make_unique<TOtherQuestion>();
        question->LoadIni(section);
        otherQuestions_.push_back(std::move(question));
      });
    }
  });
}

// Hands the foods database's number of foods and of sizes to every food group.
void TDictionary::SetDatabaseShape(int32_t numFoods, int16_t numSizes) {
  for (auto& group : foodGroups_)
    group->SetDatabaseShape(numFoods, numSizes);
}

// ---------------------------------------------------------------------------------------------------
// Per record

void TDictionary::RequireLoaded() const {
  if (!loaded_)
    ThrowQuestException(kNotLoaded, kClass);
}

// Starts a new record's counting: exclusion counters and the frequency status go back to zero. It
// does nothing to exclusions after Free.
void TDictionary::Reset() {
  if (exclusions_)
    exclusions_->ResetCounters();
  freqStatus_ = 0;
}

// Season format 0 or below scales by 1. Format n reads seasonProps_[n - 1], so with proportions
// 0.25 and 0.75 format 2 gives 0.75; one above the count is refused.
double TDictionary::CheckedSeasonProp(int16_t seasonFormat) const {
  return ZdTraced("GetSeasonProp()", kClass, [&] {
    // The editor writes season format 0 for a question asked all year round: nothing scales it.
    if (seasonFormat <= 0)
      return 1.0;
    if (seasonFormat > numSeasonFormats_ || static_cast<size_t>(seasonFormat) > seasonProps_.size())
      ThrowQuestException("Invalid season format.", "orvDictionary");
    return seasonProps_[static_cast<size_t>(seasonFormat - 1)];
  });
}

// Appends one daily food and gives it to every group that holds its food ID. With a pool, the pool
// supplies the object and the array gets its pointer; without one, the object is made here and the
// array takes the pointer.
inline void TDictionary::AddDailyFood(ZdArray* dailyFoods, int32_t variableID, int16_t foodID, int16_t sizeCode,
                               double frequency, char frequencyChar, char frequencyStatus, bool proportionFlag) {
  TDailyFood* added;
  if (dailyFoodPool_) {
    added = dailyFoodPool_->Take(variableID, foodID, sizeCode, frequency, frequencyChar, frequencyStatus,
                                 proportionFlag);
    dailyFoods->AppendValue(added);
  } else {
    auto food = std::make_unique<TDailyFood>(variableID, foodID, sizeCode, frequency, frequencyChar,
                                             frequencyStatus, proportionFlag);
    added = food.get();
    // The pointer is copied into the array before ownership is let go, so an AddElement that
    // throws leaves the unique_ptr to delete the food.
    dailyFoods->AddElement(&added, -1);
    food.release();
  }
  // Straight to the food's groups, in group order.
  const int64_t index = static_cast<int64_t>(foodID) - groupFoodBase_;
  // A food ID outside the index has no group. With base 101, food 103 is index 2 and needs at
  // least 4 starts; food 100 gives -1 and is skipped.
  if (index >= 0 && static_cast<size_t>(index) + 1 < groupFoodStarts_.size())
    for (uint32_t k = groupFoodStarts_[static_cast<size_t>(index)]; k < groupFoodStarts_[static_cast<size_t>(index) + 1];
         ++k)
      foodGroups_[groupsOfFood_[k]]->AddMember(added);
}

// A number-and-unit answer reads as times multiplied by the unit's daily frequency: 3 times in a
// unit whose daily frequency is 1/7 gives 3/7. It is 0 for a never or no answer, and when
// IsMissingNNU does not accept the answer. No season proportion applies on this path.
double TDictionary::GetNumberAndUnitFreq(int16_t format, int16_t times, int16_t unit, int16_t column, bool neverOrNo) {
  const int16_t maxCode = freqFormats_->GetMaxCode(format);
  if (!exclusions_->IsMissingNNU(times, unit, column, maxCode, neverOrNo) || neverOrNo)
    return 0.0;
  return times * freqFormats_->GetDailyFreq(format, unit);
}

// A question's code comes from answer.GetFreqCode, a list's straight from the record's response
// index at its column; only a question's refusal gets its column set.
template <bool fromQuestion>
double TDictionary::GetFreq(const TFreqAnswer& answer, const TDataLine& record, double seasonProp) {
  return ZdTraced("GetFreq()", kClass, [&] {
    try {
      const int16_t format = answer.GetFreqFormat();
      const int16_t column = answer.GetFreqColumn();
      if (freqFormats_->GetFormatType(format) != 0)
        return GetNumberAndUnitFreq(format, answer.GetNumTimes(record), answer.GetUnit(record), column,
                                    answer.IsNeverOrNo(record));
      const int16_t code = fromQuestion ? answer.GetFreqCode(record) : record.GetRespIndex(column);
      // -1 is the code for a column that holds no readable answer, refused at once.
      if (code == -1)
        ThrowQuestException("Frequency Code in this column is not valid.", kClass);
      const bool neverOrNo = answer.IsNeverOrNo(record);
      // A column that several questions share is counted once per record.
      if (column > 0 && !exclusions_->WasColumnChecked(column)) {
        const int16_t maxCode = freqFormats_->GetMaxCode(format);
        exclusions_->CountMissAndErrs(code, column, maxCode, neverOrNo);
        freqStatus_ = static_cast<uint8_t>(exclusions_->GetFreqStatus(code, column, maxCode, neverOrNo));
      }
      // An answered code's cell gives both its daily frequency and its season rule.
      if (const TFreqFormatCell* cell = freqFormats_->FindCell(format, code)) {
        const double value = neverOrNo ? 0.0 : cell->dailyFreq;
        return cell->useSeasonProp ? value * seasonProp : value;
      }
      double value = neverOrNo ? 0.0 : freqFormats_->GetDailyFreq(format, code);
      if (freqFormats_->UsesSeasonProp(format, code))
        value *= seasonProp;
      return value;
    } catch (orvQuestException& e) {
      if constexpr (fromQuestion)
        e.SetColumn(answer.GetFreqColumn());
      throw;
    }
  });
}

namespace {
// The record's character in a question's frequency column, for the detail file; '\0' without a column.
char ColumnChar(const TDataLine& record, int16_t column) {
  // Columns start at 1, so column c is character c - 1 of the line.
  if (column <= 0)
    return '\0';
  // A column beyond the record is refused exactly as reading it as text refuses it.
  if (column > record.GetLength())
    return record.GetSubStr(column, column).GetCString()[0];
  return record.GetLine().GetCString()[column - 1];
}
}  // namespace

// One daily food per ratio of each food question, under variable ID i + 1 for foodQuests_[i]. The
// frequency scales by the ratio, and the size is the fixed size when the options set one.
void TDictionary::FromFoodQuests(const TDataLine& record, ZdArray* dailyFoods) {
  Releasing("FromFoodQuests()", [&] {
    const bool fixedSize = options_->IsFixedSize();
    for (size_t i = 0; i < foodQuests_.size(); ++i) {
      const TFoodQuest& question = *foodQuests_[i];
      const double frequency = GetFreq<true>(question, record, GetSeasonProp(question.GetSeasonFormat()));
      // The size is read even for a food not eaten, so an invalid size code stops the run.
      int16_t sizeStatus = 0;
      const int16_t size = question.GetSize(record, defaultSizeCode_, &sizeStatus);
      // !(frequency > 0) skips 0, negatives and NaN alike unless "Check Frequency Missing" keeps
      // every question.
      if (!(frequency > 0) && !checkFrequencyMissing_)
        continue;
      const bool neverOrNo = question.IsNeverOrNo(record);
      const bool shared = question.IsShared();
      const int16_t sizeColumn = question.GetSizeColumn();
      // A question of its own counts its size column here; a shared one counts it below, and only
      // when one of its ratios is above 0. Either way WasColumnChecked lets a column count once
      // per record.
      if (!shared && sizeColumn > 0 && !exclusions_->WasColumnChecked(sizeColumn))
        exclusions_->CountMissAndErrsSize(sizeStatus, neverOrNo);
      // ratios_ is a buffer kept across questions: emptied before GetRatios fills it and after the
      // foods are added.
      ratios_.clear();
      propFlag_ = 0;
      foodQuests_[i]->GetRatios(record, ratios_, &propFlag_);
      const char frequencyChar = ColumnChar(record, question.GetFreqColumn());
      const int16_t sizeCode = fixedSize ? options_->GetSize() : size;
      for (const TFoodRatio& ratio : ratios_) {
        if (shared && ratio.GetRatio() > 0 && sizeColumn > 0 && !exclusions_->WasColumnChecked(sizeColumn))
          exclusions_->CountMissAndErrsSize(sizeStatus, neverOrNo);
        const int16_t foodID = ratio.GetFoodID();
        if (foodID < 0)
          ThrowQuestException("Invalid Food ID", "TFoodQuest");
        // Food ID 0 is added only when missing frequencies are checked; a negative ID has been
        // refused above.
        if (foodID > 0 || checkFrequencyMissing_)
          AddDailyFood(dailyFoods, static_cast<int32_t>(i + 1), foodID, sizeCode, frequency * ratio.GetRatio(),
                       frequencyChar, static_cast<char>(freqStatus_), propFlag_ != 0);
      }
      ratios_.clear();
    }
  });
}

// Open-food entries take variable IDs after all food questions and lists: list number + questions
// + lists. An unmarked entry kept for "Check Frequency Missing" gets frequency 0, and every entry
// has status 0 and no proportion flag.
void TDictionary::FromOpenFoods(const TDataLine& record, ZdArray* dailyFoods) {
  Releasing("FromOpenFoods()", [&] {
    const bool fixedSize = options_->IsFixedSize();
    const int32_t firstID = static_cast<int32_t>(numFoodQuests_) + numFoodLists_;
    for (const auto& entry : openFoods_) {
      const bool marked = record.IsMarked(entry->GetMarkColumn());
      if (!(marked && entry->GetFoodID() > 0) && !checkFrequencyMissing_)
        continue;
      const char markChar = ColumnChar(record, entry->GetMarkColumn());
      AddDailyFood(dailyFoods, entry->GetListNumber() + firstID, entry->GetFoodID(),
                   fixedSize ? options_->GetSize() : entry->GetSizeCode(), marked ? entry->GetDailyFreq() : 0.0,
                   markChar, 0, false);
    }
  });
}

// For each list whose frequency is above 0, GetInfo fills ratios_, sizes and size columns side by
// side; a size or column vector shorter than the ratios is refused. Variable IDs follow the food
// questions: list number + questions.
void TDictionary::FromFoodLists(const TDataLine& record, ZdArray* dailyFoods) {
  Releasing("FromFoodLists()", [&] {
    const bool fixedSize = options_->IsFixedSize();
    for (const auto& list : foodLists_) {
      const double frequency = GetFreq<false>(*list, record, GetSeasonProp(list->GetSeasonFormat()));
      if (!(frequency > 0) && !checkFrequencyMissing_)
        continue;
      // GetDailyFoods and each pass of this loop empty ratios_, so anything left in it means the
      // buffer was shared wrongly.
      if (!ratios_.empty())
        ZdGenerateException("%s", kClass, "Error in food ratios array");
      listSizes_.clear();
      listSizeColumns_.clear();
      propFlag_ = 0;
      list->GetInfo(record, ratios_, listSizes_, listSizeColumns_, &propFlag_);
      if (listSizes_.size() < ratios_.size() || listSizeColumns_.size() < ratios_.size())
        ZdGenerateException("%s", kClass, "Error in food ratios array");
      const char frequencyChar = ColumnChar(record, list->GetFreqColumn());
      const int32_t variableID = list->GetListNumber() + numFoodQuests_;
      for (size_t j = 0; j < ratios_.size(); ++j) {
        // Member sizes are only marked as seen: their missing or unreadable answers count nowhere.
        if (!fixedSize && listSizeColumns_[j] > 0)
          exclusions_->WasColumnChecked(listSizeColumns_[j]);
        const int16_t foodID = ratios_[j].GetFoodID();
        if (foodID > 0 || checkFrequencyMissing_)
          AddDailyFood(dailyFoods, variableID, foodID, fixedSize ? options_->GetSize() : listSizes_[j],
                       frequency * ratios_[j].GetRatio(), frequencyChar, static_cast<char>(freqStatus_),
                       propFlag_ != 0);
      }
      ratios_.clear();
    }
  });
}

// Builds a record's daily foods in a set order: reset every group, give adjusting groups their
// summary frequency, add food questions, open foods and food lists, and adjust the groups last,
// once every member is in. dailyFoods must be an array of TDailyFood pointers.
void TDictionary::GetDailyFoods(const TDataLine& record, ZdArray* dailyFoods) {
  ZdTraced("GetDailyFoods()", kClass, [&] {
    RequireLoaded();
    if (!dailyFoods || dailyFoods->GetElementSize() != static_cast<int16_t>(sizeof(TDailyFood*)))
      ZdGenerateException("%s", kClass, "Daily foods array has not been allocated.");
    for (auto& group : foodGroups_) {
      group->Reset();
      if (!group->IsAdjust())
        continue;
      // Summary frequencies stand for the whole year: no season proportion applies.
      const int16_t index = record.GetRespIndex(group->GetSummaryColumn());
      // A summary column holding no readable answer (index below 0) gives the group a frequency of
      // 0.
      group->SetAdjustFreq(index < 0 ? 0.0 : freqFormats_->GetDailyFreq(group->GetFreqFormat(), index));
    }
    ratios_.clear();
    if (!foodQuests_.empty())
      FromFoodQuests(record, dailyFoods);
    if (!openFoods_.empty())
      FromOpenFoods(record, dailyFoods);
    if (!foodLists_.empty())
      FromFoodLists(record, dailyFoods);
    for (auto& group : foodGroups_)
      if (group->IsAdjust())
        group->Adjust(dailyFoods, dailyFoodPool_);
  });
}

// The same over a pool that supplies the daily foods. It is restarted first and unset when the
// call ends, even by an exception, so a later call without a pool never reaches it.
void TDictionary::GetDailyFoods(const TDataLine& record, ZdArray* dailyFoods, TDailyFoodPool& pool) {
  // The pool is in use for this record only, whether it ends well or not.
  struct PoolInUse {
    TDictionary& dictionary;
    ~PoolInUse() { dictionary.dailyFoodPool_ = nullptr; }
  } inUse{*this};
  dailyFoodPool_ = &pool;
  pool.Restart();
  GetDailyFoods(record, dailyFoods);
}

// Fills estimates, an array of doubles, with the supplements' values; a question-code refusal is
// given the dictionary's path.
void TDictionary::CalcSupplements(const TDataLine& record, ZdArray* estimates) {
  Releasing("CalcSupplements()", [&] {
    RequireLoaded();
    if (!estimates || estimates->GetElementSize() != static_cast<int16_t>(sizeof(double)))
      ZdGenerateException("%s", kClass, "Array not set up correctly for CalcSupplements()");
    try {
      supplements_->Calculate(record, freqFormats_.get(), estimates);
    } catch (orvQuestionCodeException& e) {
      e.SetDictionary(path_);
      throw;
    }
  });
}

bool TDictionary::ExcludeRecord(const TDataLine& record) {
  return ZdTraced("ExcludeRecord()", kClass, [&] {
    if (!loaded_)
      ZdGenerateException("%s", kClass, kNotLoaded);
    return exclusions_->IsExcluded(&record);
  });
}

// ---------------------------------------------------------------------------------------------------
// Accessors

const char* TDictionary::GetDatabaseName() {
  // A call before loading refuses like any other, and a ZdException here also releases the
  // dictionary.
  return Releasing("GetDatabaseName()", [&] {
    RequireLoaded();
    return databaseName_.GetFullPath();
  });
}

const TLineFormat& TDictionary::GetLineFormat() const {
  // The explicit return type keeps the lambda returning a reference; a deduced one would return a
  // copy of the line format.
  return ZdTraced("GetLineFormat()", kClass, [&]() -> const TLineFormat& {
    RequireLoaded();
    return lineFormat_;
  });
}

void TDictionary::GetID(const TDataLine& record, ZdString& out) const {
  ZdTraced("GetID()", kClass, [&] {
    RequireLoaded();
    // The inclusive ID columns from SetIDColumns, read as text from the record.
    out = record.GetSubStr(idFirstColumn_, idLastColumn_);
  });
}

void TDictionary::GetAgeText(ZdString& out, const TDataLine& record) const {
  ZdTraced("GetAgeText", kClass, [&] {
    // Only the age part is checked, not loaded_: it exists from Init until Free.
    if (!ageParams_)
      ZdGenerateException("%s", kClass, "Invalid function call.  gpAgeParams not allocated.");
    ageParams_->GetAgeText(out, record);
  });
}

int16_t TDictionary::GetAgeGroup(const TDataLine& record) const {
  return ZdTraced("GetAgeGroup", kClass, [&] {
    if (!ageParams_)
      ZdGenerateException("%s", kClass, "Invalid function call.  gpAgeParams not allocated.");
    return ageParams_->GetAgeGroup(record);
  });
}

int16_t TDictionary::GetSex(const TDataLine& record) const {
  return ZdTraced("GetSex()", kClass, [&] {
    RequireLoaded();
    return sex_.GetSex(record);
  });
}

// False when no section has that description; a described section is asked unless its "Is
// Question" is false.
bool TDictionary::IsAsked(const char* description) {
  return Releasing("IsAsked()", [&] {
    if (!qdd_)
      ZdGenerateException("%s", "orvdictionary", "Error calling IsAsked");
    const ZdIniSection* section = FindDescribed(description);
    return section && section->GetBool("Is Question", true);
  });
}

// Shares the reading and keeps the path and foods database, enough for the TSource constructor to
// load the same version again.
TDictionary::TSource TDictionary::GetSource() const { return TSource{fileAsRead_, databaseName_, path_}; }

const ZdIniSection* TDictionary::FindDescribed(const char* description) {
  if (!qdd_) ThrowQuestException(kNotLoaded, kClass);
  // A null description is searched as an empty text, and the first section FindFirstSection finds
  // with it is taken.
  return qdd_->FindFirstSection("Description", description ? description : "");
}

// out is empty for a question not asked, and "Unknown" when its columns cannot be read.
void TDictionary::GetVarText(ZdString& out, const TDataLine& record, const char* description) {
  Releasing("GetVarText()", [&] {
    if (!qdd_)
      ZdGenerateException("%s", "orvdictionary", "Error calling GetVarText");
    out = "";
    if (!IsAsked(description))
      return;
    int16_t first = 0;
    int16_t last = 0;
    out = GetVarColumns(description, first, last) ? record.GetSubStr(first, last) : ZdString("Unknown");
  });
}

// "Start Column" defaults to -1, so a question without one gives false; start 40 and length 3 give
// columns 40 to 42. The sum is in 32 bits, so columns beyond 32767 give false instead of wrapping.
bool TDictionary::GetVarColumns(const char* description, int16_t& first, int16_t& last) {
  const ZdIniSection* section = FindDescribed(description);
  if (!section || !section->GetBool("Is Question", true))
    return false;
  const int32_t start = GetQddShort(*section, "Start Column", -1);
  const int32_t length = GetQddShort(*section, "Length", 1);
  if (start <= 0 || length <= 0 || start + length - 1 > INT16_MAX)
    return false;
  first = static_cast<int16_t>(start);
  last = static_cast<int16_t>(start + length - 1);
  return true;
}

namespace {
// Exclusions are null after Free, and the counters then refuse rather than read them.
const TExclusions& RequireExclusions(const std::unique_ptr<TExclusions>& exclusions) {
  if (!exclusions)
    ThrowQuestException("Invalid call:  gpExclusions has not been set.", kClass);
  return *exclusions;
}
}  // namespace

int16_t TDictionary::GetNumMissingFreqs() const {
  return ZdTraced("GetNumMissingFreqs()", kClass, [&] { return RequireExclusions(exclusions_).GetNumMissingFreqs(); });
}

int16_t TDictionary::GetNumMissingSizes() const {
  return ZdTraced("GetNumMissingSizes()", kClass, [&] { return RequireExclusions(exclusions_).GetNumMissingSizes(); });
}

int16_t TDictionary::GetNumScanningErrs() const {
  return ZdTraced("GetNumScanningErrs()", kClass, [&] { return RequireExclusions(exclusions_).GetNumScanningErrs(); });
}

int16_t TDictionary::GetNumScanningErrsSizes() const {
  return ZdTraced("GetNumScanningErrsSizes()", kClass,
                  [&] { return RequireExclusions(exclusions_).GetNumScanningErrsSizes(); });
}

// The index counts from 0, so group i is Food Group i + 1.
void TDictionary::RequireGroup(int16_t i) const {
  RequireLoaded();
  if (i < 0 || static_cast<size_t>(i) >= foodGroups_.size())
    ThrowQuestException("Invalid call:  food group does not exist.", kClass);
}

const TFoodGroup& TDictionary::GetFoodGroup(int16_t i) const {
  return ZdTraced("GetFoodGroup()", kClass, [&]() -> const TFoodGroup& {
    RequireGroup(i);
    return *foodGroups_[static_cast<size_t>(i)];
  });
}

void TDictionary::GetGroupName(int16_t i, ZdString& out) const {
  ZdTraced("GetGroupName()", kClass, [&] {
    RequireGroup(i);
    out = foodGroups_[static_cast<size_t>(i)]->GetDescription();
  });
}

double TDictionary::GetGroupFreq(int16_t i) const {
  return ZdTraced("GetGroupFreq()", kClass, [&] {
    RequireGroup(i);
    return foodGroups_[static_cast<size_t>(i)]->GetGroupFreq();
  });
}

int16_t TDictionary::GetGroupFlag(int16_t i) const {
  return ZdTraced("GetGroupFlag()", kClass, [&] {
    RequireGroup(i);
    return foodGroups_[static_cast<size_t>(i)]->GetAdjustFlag();
  });
}

bool TDictionary::GetGroupAdjFlag(int16_t i) const {
  return ZdTraced("GetGroupAdjFlag()", kClass, [&] {
    RequireGroup(i);
    return foodGroups_[static_cast<size_t>(i)]->IsAdjust();
  });
}

int16_t TDictionary::GetGroupAdjOption(int16_t i) const {
  return ZdTraced("GetGroupAdjOption()", kClass, [&] {
    RequireGroup(i);
    // 1 for a group that scales up, else 0.
    return static_cast<int16_t>(foodGroups_[static_cast<size_t>(i)]->IsScaleUp() ? 1 : 0);
  });
}

namespace {
// Element i of a loaded part's questions, or the accessor's own message.
template <class T>
const T& Indexed(bool loaded, const std::vector<std::unique_ptr<T>>& items, int16_t i, const char* message) {
  // Loading is checked before the index, so a released dictionary always reports kNotLoaded and
  // never the accessor's message.
  if (!loaded)
    ThrowQuestException(kNotLoaded, kClass);
  if (i < 0 || static_cast<size_t>(i) >= items.size())
    ThrowQuestException(message, kClass);
  return *items[static_cast<size_t>(i)];
}

const char kBadOther[] = "Invalid index or other Questions not loaded.";
}  // namespace

bool TDictionary::IsOtherOutput(int16_t i) const {
  return ZdTraced("IsOtherOutput()", kClass,
                  [&] { return Indexed(loaded_, otherQuestions_, i, kBadOther).IsOutput(); });
}

const TOtherQuestion& TDictionary::GetOtherQuestion(int16_t i) const {
  return ZdTraced("GetOtherQuestion()", kClass,
                  [&]() -> const TOtherQuestion& { return Indexed(loaded_, otherQuestions_, i, kBadOther); });
}

void TDictionary::GetOtherDescription(ZdString& out, int16_t i) const {
  ZdTraced("GetOtherDescription()", kClass,
           [&] { out = Indexed(loaded_, otherQuestions_, i, kBadOther).GetDescription(); });
}

void TDictionary::GetOtherResponse(ZdString& out, int16_t i, const TDataLine& record) const {
  ZdTraced("GetOtherResponse()", kClass,
           [&] { Indexed(loaded_, otherQuestions_, i, kBadOther).GetOtherResponses(out, record); });
}

// Reports 0 estimates once Free has released the supplements, where its neighbours refuse.
int16_t TDictionary::GetNumSuppEstimates() const { return supplements_ ? supplements_->GetNumEstimates() : int16_t{0}; }

void TDictionary::GetSingleSuppName(int16_t i, ZdString& out) const {
  ZdTraced("GetSingleSuppName()", kClass, [&] {
    if (!supplements_)
      ZdGenerateException("%s", kClass, "Invalid call to GetSingleSuppName");
    supplements_->GetSingleLabel(i, out);
  });
}

void TDictionary::GetFoodQuestText(ZdString& out, int16_t i) const {
  ZdTraced("GetFoodQuestText()", kClass, [&] {
    Indexed(loaded_, foodQuests_, i, "Invalid index or Food Questions not loaded.").GetQuestionText(out);
  });
}

void TDictionary::GetListText(ZdString& out, int16_t i) const {
  ZdTraced("GetListText()", kClass,
           [&] { out = Indexed(loaded_, foodLists_, i, "Invalid index or Food Lists not loaded.").GetDescription(); });
}

void TDictionary::GetOpenText(ZdString& out, int16_t i) const {
  // Open foods are numbered in the order LoadOpenFoods built, the last list's entries first.
  ZdTraced("GetOpenText()", kClass,
           [&] { Indexed(loaded_, openFoods_, i, "Invalid index or Open Food not loaded.").GetQuestText(out); });
}

void TDictionary::GetGroupText(ZdString& out, int16_t i) const {
  ZdTraced("GetGroupText()", kClass,
           [&] { out = Indexed(loaded_, foodGroups_, i, "Invalid index or Food Group not loaded.").GetDescription(); });
}
