// The verify report: the writers of the column map's conflict blocks and of the variable table, one line
// at a time, each line ended by CR LF.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdStream.h"
#include "opVerify.h"

namespace {

// Class names passed to ZdTraced and ZdGenerateException, so traced calls and errors raised here
// name the writer's class.
const char kVerifyClass[] = "TVerify";
const char kColClass[] = "TCol";
const char kQuestionClass[] = "TQuestion";

// The star rule frames the heading of each error or warning section, and the underscore rule
// frames the heading of the variable table.
const char kStarRule[] = "*********************************************************************";
const char kUnderscoreRule[] = "______________________________________________________________________________";

// One line made with a printf format; the texts from the dictionary only ever go in as arguments.
void WriteFormatted(ZdOutputStreamInterface& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The line is first formatted into a 256-byte buffer. Only when that is too small is it formatted
// again into a buffer of the exact size. For example, a 300-character line returns 300 on the
// first try, so a 301-byte string is filled on the second pass.
void WriteFormatted(ZdOutputStreamInterface& stream, const char* format, ...) {
  ZdString line;
  va_list arguments;
  va_start(arguments, format);
  char small[256];
  va_list copy;
  // The first attempt consumes the copy, which leaves the original argument list untouched for the
  // second vsnprintf.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // A negative length means formatting failed. The argument list is ended before throwing because
  // the exception leaves the function.
  if (length < 0) {
    va_end(arguments);
    ZdGenerateException("Cannot format a report line", kVerifyClass);
  }
  // The returned length does not count the terminator, so a length of exactly 256 would have been
  // truncated; only lengths strictly below the buffer size fit.
  if (static_cast<size_t>(length) < sizeof small) {
    line = small;
  } else {
    // One extra byte holds the terminating null that vsnprintf writes.
    std::string big(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, arguments);
    line = big.c_str();
  }
  va_end(arguments);
  stream.WriteLine(line.GetCString());
}

// A column line of the variable table: the columns text and the label.
void WriteColumnLine(ZdOutputStreamInterface& stream, const char* columns, const char* label) {
  // The columns text is padded to 7 characters and the label to 40, with fixed gaps between them.
  // These are minimum widths, so a wider columns text such as "1200-1215" pushes the label to the
  // right instead of being cut.
  WriteFormatted(stream, "%-7s     %-40s                     ", columns, label);
}

// Decimal text of a column, page or index, used to build the columns text of a report line.
std::string Number(int32_t value) { return std::to_string(value); }

}  // namespace

// ------------------------------------------------------------------------------------------------ TQuestion

void TQuestion::Write(ZdOutputStreamInterface& stream) const {
  // Writes one variable's block of the table: a blank line, the description line, then one line
  // per column the variable names. Each column left at 0 is skipped.
  ZdTraced("Write()", kQuestionClass, [&] {
    // A variable without a description writes nothing at all, not even the blank separator line.
    if (description_.IsEmpty())
      return;
    stream.WriteLine(" ");
    WriteDescriptionStartLength(stream);
    WriteFrequency(stream);
    WriteColumn(stream, skipColumn_, "   Skip");
    WriteColumn(stream, sizeColumn_, "   Size");
    WriteColumn(stream, typeColumn_, "   Type");
    WriteColumn(stream, durationColumn_, "   Duration");
    WriteColumn(stream, sharedPropColumn_, "   Shared Prop");
    WriteColumn(stream, listOfFoodsColumn_, "   List of Foods");
    // For algorithm 5, SetQuestion stores the prop columns as the list-of-foods column and leaves
    // propColumns_ empty, so the list supp column is shown in their place.
    if (propAlgorithm_ == 5)
      WriteColumn(stream, listSuppColumn_, "   List Supp");
    else
      WriteColumn(stream, propColumns_, "   Prop");
    // The vector overload numbers each label by its key position, for example "   Size1" and "
    // Size2".
    WriteColumn(stream, sizeColumns_, "   Size");
    WriteColumn(stream, typeColumns_, "   Type Column");
  });
}

// The columns text is "start-end" for a field of several columns (start 12, end 15 gives "12-15").
// A single-column field shows just its start, and a missing start leaves the text empty.
void TQuestion::WriteDescriptionStartLength(ZdOutputStreamInterface& stream) const {
  ZdTraced("WriteDescriptionStartLength()", kQuestionClass, [&] {
    std::string columns;
    if (endColumn_ != 0 && startColumn_ >= 0 && startColumn_ != endColumn_)
      columns = Number(startColumn_) + "-" + Number(endColumn_);
    else if (startColumn_ > 0)
      columns = Number(startColumn_);
    std::string description(description_.GetCString());
    std::string page;
    // With a page number, the description is padded with dots to 55 characters to lead the eye to
    // the page. For example, a 20-character description gets 35 dots.
    if (page_ > 0) {
      if (description.size() < 55)
        description.append(55 - description.size(), '.');
      page = Number(page_);
    }
    // A description longer than 55 characters is not cut, so it pushes the page number to the
    // right.
    WriteFormatted(stream, "%-7s     %-55s%-s", columns.c_str(), description.c_str(), page.c_str());
    // An end column without a start column cannot form a range, so the end is written on its own
    // line, labelled End.
    if (startColumn_ < 0 && endColumn_ > 0)
      WriteColumnLine(stream, Number(endColumn_).c_str(), "   End");
  });
}

void TQuestion::WriteFrequency(ZdOutputStreamInterface& stream) const {
  ZdTraced("WriteFrequency()", kQuestionClass, [&] {
    // A frequency column of 0 means the variable has no frequency field, and no line is written.
    if (frequencyColumn_ == 0)
      return;
    // A frequency field of several columns is shown as a range. For example, column 30 with length
    // 3 gives "30-32". A length of 0 or 1 shows the single column.
    if (frequencyLength_ > 1) {
      const std::string columns = Number(frequencyColumn_) + "-" + Number(frequencyColumn_ + frequencyLength_ - 1);
      WriteColumnLine(stream, columns.c_str(), "   Frequency");
    } else {
      WriteColumn(stream, frequencyColumn_, "   Frequency");
    }
  });
}

void TQuestion::WriteColumn(ZdOutputStreamInterface& stream, int16_t column, const char* label) const {
  ZdTraced("WriteColumn()", kQuestionClass, [&] {
    // Column 0 means the key is unset, so no line is written.
    if (column != 0)
      WriteColumnLine(stream, Number(column).c_str(), label);
  });
}

void TQuestion::WriteColumn(ZdOutputStreamInterface& stream, const std::vector<int16_t>& columns,
                            const char* label) const {
  ZdTraced("WriteColumn()", kQuestionClass, [&] {
    // Entries at or below 0 are skipped but keep their index, so the numbering follows the key
    // positions. For example, {40, 0, 42} with the label "   Size" writes "   Size1" and "
    // Size3".
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] <= 0)
        continue;
      const std::string numbered = std::string(label) + Number(static_cast<int32_t>(i + 1));
      WriteColumnLine(stream, Number(columns[i]).c_str(), numbered.c_str());
    }
  });
}

ZdString& TQuestion::GetPropString(ZdString& text) const {
  return ZdTraced("GetPropString", kQuestionClass, [&]() -> ZdString& {
    // Chooses the prefix that TCol::Write puts before a description when proportion formats are
    // compared. The result is assigned to text and returned, so the caller can append to it
    // directly.
    switch (propAlgorithm_) {
      case 1:
      case 2:
        text = "      Standard: ";
        break;
      case 5:
        text = "      List: ";
        break;
      case 3:
        text = "      Soda Prop Alg: ";
        break;
      case 4:
        text = "      Split: ";
        break;
      case 0:
        // Algorithm 0 is reported as Shared Prop only when the variable names a shared prop
        // column; otherwise it is reported as None.
        text = sharedPropColumn_ != 0 ? "      Shared Prop: " : "      None: ";
        break;
      default:
        // For an unknown algorithm the text is cleared, so the caller's line holds the description
        // alone.
        text.Clear();
        break;
    }
    return text;
  });
}

// ----------------------------------------------------------------------------------------------------- TCol

ZdString& TCol::GetReportLine(ZdString& line) const {
  // Builds text such as "Column: 12      Type: Size Column" from the entry's own type. GetTypeText
  // throws for a type it has no text for.
  return ZdTraced("GetReportLine()", kColClass, [&]() -> ZdString& {
    ZdString type;
    GetTypeText(type, type_);
    line.Clear();
    line << "Column: " << column_ << "      Type: " << type;
    return line;
  });
}

void TCol::Write(ZdOutputStreamInterface& stream, bool withUses, bool withFormats) const {
  ZdTraced("Write()", kColClass, [&] {
    ZdString line;
    ZdString uses;
    // Writes one line per variable sharing this column. withFormats affects only proportion and
    // size entries: for them it shows each variable's algorithm prefix or size format description,
    // so that differing formats can be compared.
    for (const auto& question : questions_) {
      const char* description = question->GetDescription().GetCString();
      if (withFormats && type_ == ctProportion) {
        question->GetPropString(line);
        line << description;
        stream.WriteLine(line.GetCString());
      } else if (withFormats && type_ == ctSize) {
        line.Clear();
        line << "      " << question->GetSizeFormatDescription() << ": " << description;
        stream.WriteLine(line.GetCString());
      } else {
        // The uses string lists every role this column plays for the variable, for example "End,
        // Skip Column".
        question->GetColumnType(uses, column_);
        // An exact "Range" or "End" means the column is only an inner or end column of a
        // multi-column field, so it is reported as that field rather than as a use.
        if (uses == "Range" || uses == "End")
          WriteFormatted(stream, "      Multi-Column Field:   %s", description);
        else if (withUses)
          WriteFormatted(stream, "      %s: %s", uses.GetCString(), description);
        else
          WriteFormatted(stream, "      %s", description);
      }
    }
  });
}

// -------------------------------------------------------------------------------------------------- TVerify

void TVerify::ExcludeMessages(char option) {
  // Option 0 suppresses all four error and warning sections, option 1 only the sharing warnings,
  // and any other value changes nothing. Loading resets these flags through Bind, so this must be
  // called after loading and before Write.
  if (option == 0) {
    differentPurposeErrors_ = formatErrors_ = missingVariables_ = sharingWarnings_ = 0;
  } else if (option == 1) {
    sharingWarnings_ = 0;
  }
}

void TVerify::Write(ZdOutputStreamInterface& stream) {
  // The sections come in a fixed order. Each appears only if loading raised its flag, while the
  // variable table is always written.
  ZdTraced("Write", kVerifyClass, [&] {
    if (differentPurposeErrors_)
      WriteError(stream);
    if (formatErrors_)
      WritePropErrors(stream);
    if (missingVariables_)
      WriteMissingErrors(stream);
    if (sharingWarnings_)
      WriteWarnings(stream);
    WriteQuestions(stream);
  });
}

void TVerify::WriteError(ZdOutputStreamInterface& stream) {
  ZdTraced("WriteError", kVerifyClass, [&] {
    stream.WriteLine(kStarRule);
    stream.WriteLine("Error: Columns used for different purposes");
    stream.WriteLine(kStarRule);
    ZdString line;
    for (const auto& entry : columns_) {
      // Columns in sharing state 2 are skipped here because WritePropErrors lists them with their
      // formats.
      if (!entry->GetDifferentPurposes() || entry->GetSharingState() == 2)
        continue;
      line.Clear();
      line << "Column:  " << entry->GetColumn();
      stream.WriteLine(line.GetCString());
      entry->Write(stream, true, false);
    }
  });
}

void TVerify::WritePropErrors(ZdOutputStreamInterface& stream) {
  ZdTraced("WritePropErrors", kVerifyClass, [&] {
    stream.WriteLine(kStarRule);
    stream.WriteLine("Error:   The columns listed below are being used by more than one ");
    stream.WriteLine("         variable and have been assigned different formats.");
    stream.WriteLine(kStarRule);
    ZdString line;
    for (const auto& entry : columns_) {
      // Only columns whose sharing variables disagree on prop algorithm or size format (state 2)
      // are listed.
      if (entry->GetSharingState() != 2)
        continue;
      line.Clear();
      line << "Column:  " << entry->GetColumn();
      stream.WriteLine(line.GetCString());
      entry->Write(stream, true, true);
      stream.WriteLine("");
    }
  });
}

void TVerify::WriteMissingErrors(ZdOutputStreamInterface& stream) {
  ZdTraced("WriteMissingErrors", kVerifyClass, [&] {
    stream.WriteLine(kStarRule);
    stream.WriteLine("Error: The variables shown below require a variable that does not");
    stream.WriteLine("       exist.");
    stream.WriteLine(kStarRule);
    // Each entry is made by LoadMissingVariables as "description~1", "description~2" or
    // "description~1~2". It is split at every '~', so "Beef~1~2" gives {"Beef", "1", "2"} and
    // writes both Requires lines.
    for (const ZdString& text : missing_) {
      std::vector<std::string> parts;
      const std::string whole(text.GetCString());
      // Skipping entries without '~' also guarantees at least two parts, so parts[1] is always
      // valid below.
      if (whole.find('~') == std::string::npos)
        continue;
      size_t from = 0;
      for (size_t at; (at = whole.find('~', from)) != std::string::npos; from = at + 1)
        parts.push_back(whole.substr(from, at - from));
      parts.push_back(whole.substr(from));
      WriteFormatted(stream, "Variable:   %s", parts[0].c_str());
      size_t looked = 1;
      if (parts[looked] == "1") {
        stream.WriteLine("Requires:   A base frequency variable that has been deleted.");
        // looked moves to the third part only when one exists, which keeps parts[looked] in range
        // for an entry that holds just "~1".
        if (parts.size() > 2)
          looked = 2;
      }
      if (parts[looked] == "2")
        stream.WriteLine("Requires:   A food type question that has been deleted.");
      stream.WriteLine("");
    }
  });
}

void TVerify::WriteWarnings(ZdOutputStreamInterface& stream) {
  ZdTraced("WriteWarnings", kVerifyClass, [&] {
    stream.WriteLine(kStarRule);
    stream.WriteLine("Warning: The columns listed below are being used by more than one variable.");
    stream.WriteLine("         In each case, the variables are using the column for the same");
    stream.WriteLine("         purpose (either as a skip question, frequency, serving size, or");
    stream.WriteLine("         proportion question).");
    stream.WriteLine("");
    stream.WriteLine("         Please verify that it is appropriate for the variables to share");
    stream.WriteLine("         these columns.");
    stream.WriteLine(kStarRule);
    ZdString line;
    for (const auto& entry : columns_) {
      // Lists columns that two variables use for the same purpose. A column can also appear under
      // the errors above if it has mixed purposes.
      if (!entry->GetSamePurpose())
        continue;
      stream.WriteLine(entry->GetReportLine(line).GetCString());
      entry->Write(stream, false, false);
      stream.WriteLine("");
    }
  });
}

void TVerify::WriteQuestions(ZdOutputStreamInterface& stream) {
  ZdTraced("WriteQuestions", kVerifyClass, [&] {
    stream.WriteLine("");
    stream.WriteLine(kUnderscoreRule);
    stream.WriteLine("");
    stream.WriteLine("                                  Variable Locations");
    stream.WriteLine("");
    stream.WriteLine("Columns     Questions                                       Questionnaire Page");
    stream.WriteLine(kUnderscoreRule);
    // dictionary_ is set only by Bind, so the table needs a prior LoadFromFile or LoadFromVarList.
    if (!dictionary_)
      ZdGenerateException("Invalid call to WriteQuestions", kVerifyClass);
    for (const ZdString& row : varList_) {
      // A row without a description has no block (its variable writes none).
      if (row.IsEmpty())
        continue;
      // Each name in varList_ must match the Description key of some dictionary section, or the
      // report stops with an exception.
      const ZdIniSection* section = dictionary_->FindFirstSection("Description", row);
      if (!section)
        ZdGenerateException("Missing QDD section - Write", kVerifyClass);
      ZdString sizeFormat;
      // A temporary question is built from the section with an empty size format, which Write does
      // not use.
      TQuestion(section, sizeFormat).Write(stream);
    }
  });
}

void WriteVerifyReportHeader(ZdOutputStreamInterface& stream, const char* qddPath, const char* databaseName) {
  ZdString line;
  stream.WriteLine("");
  stream.WriteLine("Quenda Data Dictionary - Verify Report   ");
  stream.WriteLine("");
  stream.WriteLine("Questionnaire:  ");
  // A null path or database name is written as an empty line, and each value goes on the line
  // after its label, indented by two spaces.
  line << "  " << (qddPath ? qddPath : "");
  stream.WriteLine(line.GetCString());
  stream.WriteLine("");
  stream.WriteLine("");
  stream.WriteLine("Food Database:  ");
  line.Clear();
  line << "  " << (databaseName ? databaseName : "");
  stream.WriteLine(line.GetCString());
  stream.WriteLine("");
}
