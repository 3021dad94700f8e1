#include "orvUtil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "ZdConvert.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIniFile.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

// ---------------------------------------------------------------------------------------------------
// Application exceptions

orvQuestException::orvQuestException(const char* message, const char* where) {
  SetMessageVerbatim(message);
  SetClassName(where);
}

orvINIException::orvINIException(const char* message, const char* where, const char* extraText)
    : extraText_(extraText) {
  SetMessageVerbatim(message);
  SetClassName(where);
}

void orvINIException::SetSectionName(const char* sectionName) { sectionName_ = sectionName; }

void orvINIException::SetExtraText(const char* extraText) { extraText_ = extraText; }

orvException::orvException(const char* message, const char* where, const char* title) : title_(title) {
  SetMessageVerbatim(message);
  SetClassName(where);
}

void orvException::SetTitle(const char* title) { title_ = title; }

void ThrowQuestException(const char* message, const char* where) { throw orvQuestException(message, where); }

void ThrowINIException(const char* message, const char* where, const char* extraText) {
  throw orvINIException(message, where, extraText);
}

void ThrowOrvException(const char* message, const char* where, const char* title) {
  throw orvException(message, where, title);
}

void orvAddCallpath(ZdException& e, const char* name, const char* className) noexcept {
  try {
    std::string label(name ? name : "");
    label.append("()");
    e.AddCallpath(label.c_str(), className, nullptr);
  } catch (...) {
    // Out of memory for the label: the line with the bare name is better than none.
    e.AddCallpath(name, className, nullptr);
  }
}

// ---------------------------------------------------------------------------------------------------
// Helpers

namespace {

constexpr const char* kUtilClass = "orvUtil";

// One "Facing Pages<i>" value: the first and last column of a pair of facing pages.
struct FacingPages {
  int32_t first;
  int32_t last;
};

bool ReadColumn(const std::string& text, int32_t& column) {
  ZdString part(text.c_str());
  part.Deblank();
  if (part.IsEmpty() || !IsAllDigits(part, false)) return false;
  try {
    ZdConvertValue(column, part, false);
  } catch (ZdException&) {
    return false;
  }
  return true;
}

FacingPages ReadFacingPages(const ZdIniSection& section, const char* key) {
  const std::string value(section.GetString(key, ""));
  const size_t dash = value.find('-');
  FacingPages pages{0, 0};
  if (dash == std::string::npos || !ReadColumn(value.substr(0, dash), pages.first) ||
      !ReadColumn(value.substr(dash + 1), pages.last)) {
    ZdGenerateException("\"%s\" holds \"%s\"; it must be two column numbers joined by \"-\".", "opUtil", key,
                        value.c_str());
  }
  return pages;
}

}  // namespace

ZdString& GetEXEDirectory(ZdString& folder) {
  return ZdTraced("GetEXEDirectory()", "second", [&]() -> ZdString& {
    std::string path(256, '\0');
    for (;;) {
      const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
      if (length < 0) ZdGenerateOSException("Cannot find the program's own file. ", false, "second");
      if (static_cast<size_t>(length) < path.size()) {
        path.resize(static_cast<size_t>(length));
        break;
      }
      path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of('/') + 1);
    folder = path.c_str();
    return folder;
  });
}

ZdString& GetEXEDirPath(ZdString& path) {
  return ZdTraced("GetEXEDirPath()", kUtilClass, [&]() -> ZdString& {
    const int32_t slash = path.Find('/', 0, true);
    ZdString name(slash >= 0 ? path.GetCString() + slash + 1 : path.GetCString());
    GetEXEDirectory(path);
    path << name;
    return path;
  });
}

void AddFirstPageLines(ZdIniFile* qdd) {
  ZdTraced("AddFirstPageLines", "opUtil", [&] {
    if (!qdd) ZdGenerateException("Invalid call to AddFirstPageLines", "opUtil");
    ZdIniSection* section = qdd->GetSection("Starting Columns - Page Pairs");

    // The old pairs are "Facing Pages1", "Facing Pages2" ... in an unbroken run. All are read before
    // anything changes, so a damaged value leaves the section as it was.
    std::vector<FacingPages> pairs;
    char key[40];
    for (;;) {
      std::snprintf(key, sizeof key, "Facing Pages%d", static_cast<int>(pairs.size() + 1));
      if (section->FindKey(key) < 0) break;
      pairs.push_back(ReadFacingPages(*section, key));
    }

    const int32_t n = static_cast<int32_t>(pairs.size());
    section->SetInt("Page Set1", 1);
    for (int32_t i = 1; i <= n; ++i) {
      std::snprintf(key, sizeof key, "Facing Pages%d", static_cast<int>(i));
      section->RemoveLine(key);
      std::snprintf(key, sizeof key, "Page Set%d", static_cast<int>(i + 1));
      section->SetInt(key, pairs[static_cast<size_t>(i - 1)].first);
    }
    if (n > 0) {
      const int32_t lineFormat = qdd->GetSectionIndex("Line Format");
      const int32_t length = lineFormat >= 0 ? qdd->GetSection(lineFormat)->GetInt("Length", 0) : 0;
      const int32_t last = pairs.back().last;
      if (last < length) {
        // The record goes on past the last pair: one more single page.
        std::snprintf(key, sizeof key, "Page Set%d", static_cast<int>(n + 2));
        section->SetInt(key, last + 1);
        section->SetInt("Number of Pages", 2 * n + 2);
      } else if (last == length) {
        section->SetInt("Number of Pages", 2 * n);
      }
    }
    section->SetString("First Page", "Right");
  });
}

std::string BareSectionName(const ZdIniSection& section) {
  std::string name = section.GetName();
  if (!name.empty() && name.front() == '[')
    name.erase(0, 1);
  if (!name.empty() && name.back() == ']')
    name.pop_back();
  return name;
}

NumberedKey::NumberedKey(const char* word, int32_t number) : text_(word ? word : "") {
  text_ += std::to_string(number);
}

int16_t GetPropAlg(const ZdString& text) {
  return ZdTraced("GetPropAlg", kUtilClass, [&]() -> int16_t {
    ZdString name(text);
    name.Deblank();
    static constexpr struct {
      const char* name;
      int16_t code;
    } kAlgorithms[] = {
        {"", 0}, {"Standard", 1}, {"Standard, Adjusted", 2}, {"Soda Prop Alg", 3}, {"Split", 4}, {"List", 5},
    };
    for (const auto& algorithm : kAlgorithms) {
      if (name == algorithm.name) return algorithm.code;
    }
    ZdGenerateException("Invalid Proportion Algorithm", "GetPropAlg");
  });
}

bool IsAllDigits(const char* text, bool skipLeadingBlanks) {
  if (!text) return true;
  if (skipLeadingBlanks) {
    while (*text == ' ' || *text == '\t') ++text;
  }
  for (; *text; ++text) {
    if (!ZdIsDigit(*text)) return false;
  }
  return true;
}

char* ValidIntKey(char& key) {
  if (ZdIsDigit(key) || key == '\b') return &key;
  key = 0;
  return nullptr;
}

int16_t GetFieldNumber(ZdFile* file, const char* fieldName) {
  return ZdTraced("GetFieldNumber()", kUtilClass, [&]() -> int16_t {
    if (!file) ZdGenerateException("Error calling GetFieldNumber", kUtilClass);
    try {
      return file->GetFieldNumber(fieldName);
    } catch (ZdFieldNotFoundException&) {
      return -1;
    }
  });
}

namespace {

// Editors that draw in the terminal they are started from, by the name of their program. Started by a
// program that has no terminal of its own, they show nothing (and may wait for keys that never come).
bool IsTerminalEditorName(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "vi", "vim", "vim.basic", "vim.tiny", "vim.nox", "nvim", "view", "ex", "nvi", "elvis", "vile",
      "ed", "red", "nano", "rnano", "pico", "joe", "jmacs", "jstar", "jpico", "jed", "mcedit", "micro",
      "ne", "kak", "hx", "helix", "mg", "jove", "zile", "emacs-nox", "editor", "sensible-editor"};
  for (std::string_view known : kNames)
    if (name == known) return true;
  return false;
}

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the program is an editor that needs a terminal: by its name as given, or by the name of the file
// it leads to through links (/usr/bin/editor -> /etc/alternatives/editor -> /usr/bin/nano).
bool IsTerminalEditor(const char* program) {
  if (IsTerminalEditorName(BaseName(program))) return true;
  const std::string found = orvResolveProgram(program);
  if (found.empty()) return false;
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(found, error);
  return !error && IsTerminalEditorName(BaseName(target.native()));
}

// Starts an editor on the file: one that needs a terminal in $TERMINAL ("-e" and the editor's command),
// and without one not at all, as it could not show the file. What was tried, and why it failed, is added
// to tried (role says where the editor was named).
bool StartEditor(orvWindowServices& services, const char* editor, const std::string& path, const std::string& role,
                 std::string& tried) {
  if (IsTerminalEditor(editor)) {
    const char* terminal = std::getenv("TERMINAL");
    if (!terminal || !*terminal) {
      tried.append("\n    ").append(editor).append(" (").append(role).append(
          "): it runs in a terminal, and $TERMINAL names no terminal program to run it in");
      return false;
    }
    if (services.StartProgram(terminal, {"-e", editor, path})) return true;
    tried.append("\n    ").append(terminal).append(" -e ").append(editor);
    tried.append(" ($TERMINAL and ").append(role).append(")");
    return false;
  }
  if (services.StartProgram(editor, {path})) return true;
  tried.append("\n    ").append(editor).append(" (").append(role).append(")");
  return false;
}

// $VISUAL, else $EDITOR.
bool StartLastResortEditor(orvWindowServices& services, const std::string& path, std::string& tried) {
  const char* variable = "VISUAL";
  const char* editor = std::getenv(variable);
  if (!editor || !*editor) editor = std::getenv(variable = "EDITOR");
  if (!editor || !*editor) return false;
  return StartEditor(services, editor, path, std::string("$") + variable, tried);
}

}  // namespace

void LaunchEditor(const char* filePath) {
  orvWindowServices& services = orvGetWindowServices();
  try {
    if (!filePath || !*filePath) ZdGenerateException("Invalid call to LaunchEditor", "TORVMain");
    // The path is an argument of its own; one that begins with '-' must not pass for an option.
    std::string path(filePath);
    if (path[0] == '-') path.insert(0, "./");

    // Every program tried, so that a failure names the file and what could not open it.
    std::string tried;
    ZdString editor;
    if (GetRegEntryStr(kQuendaRegKey, "Editor", editor)) {
      editor.Deblank();
      if (!editor.IsEmpty() && StartEditor(services, editor, path, "the editor set in Preferences", tried)) return;
    }
    if (services.OpenDocument(path.c_str())) return;
    tried += "\n    xdg-open (the desktop's program for this kind of file)";
    if (StartLastResortEditor(services, path, tried)) return;
    const std::string text = "The file could not be opened:\n\n    " + path +
                             "\n\nNone of these programs could be started:" + tried +
                             "\n\nSet a text editor that is installed in Quenda's Preferences (Text Editor for "
                             "Viewing Reports), or open the file with another program.";
    services.MessageBox(text.c_str(), "Error Opening File", orvButtons::OK, orvIcon::Error);
  } catch (ZdException& e) {
    e.AddCallpath("LaunchEditor", "TORVMain", nullptr);
    services.ShowFailure(e.GetErrorMessage(), e.GetCallpath());
  } catch (const std::exception& e) {
    services.MessageBox(e.what(), "Error", orvButtons::OK);
  }
}
