// WDB_CTable: a table's definition, field access and binding, navigation over its records,
// seeks, table queries and term matching, loading the records from the file. Not thread-safe:
// all tables share one file, so callers hold the library lock.
//
// NOTES ON THE DESIGN OF THE TABLE
// 1. Records are read and written only through the record store (WDB_RecordStore), which
//    serves reads from its in-memory copy; record reads never move the file position.
// 2. `deleted` is the source of truth for deleted records. deletedCounts_ mirrors it so that a
//    move tests a record in constant time; it follows items appended to the list and is rebuilt
//    when the list shrank or its first or last item changed.
// 3. Scans from the first record (table queries, seeks without an index, MoveFirst with a query,
//    index rebuilds) evaluate terms on each record's bytes as the store hands them over, and
//    leave the cursor, record buffer and bound members exactly as the equivalent sequence of
//    MoveFirst(null, false) and MoveNext(null, false) would.
// 4. The record buffer is allocated with std::calloc or std::realloc and freed with std::free.

#include "engine/WDB_CTable.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_FileFormat.h"
#include "engine/WDB_Text.h"
#include "platform/FileSystem.h"
#include "platform/TextFolding.h"

namespace {

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool CompareNumber(int32_t op, int32_t field, int32_t value) {
  switch (op) {
    case opIs:
      return field == value;
    case opIsNot:
      return field != value;
    case opLT:
      return field < value;
    case opGT:
      return field > value;
    case opLE:
      return field <= value;
    case opGE:
      return field >= value;
    default:  // opContains has no meaning for numbers
      return false;
  }
}

// The equality operators on texts (opContains is the term's own: ResolvedTerm::ContainsWords).
bool CompareText(int32_t op, const char* text, size_t length, const char* value,
                 size_t valueLength) {
  switch (op) {
    case opIs:
      return WDB_EqualsFolded(text, length, value, valueLength);
    case opIsNot:
      return !WDB_EqualsFolded(text, length, value, valueLength);
    default:  // ordering operators never match texts
      return false;
  }
}

bool FitsName(const char* name, size_t storage) {
  return name != nullptr && std::strlen(name) < storage;
}

}  // namespace

// A term bound to the table's field: what MatchTerm compares, resolved once per scan.
struct WDB_CTable::ResolvedTerm {
  const WDB_Field* field = nullptr;  // null: the term never matches
  bool genre = false;                // compare the genre name of the field's first byte
  int32_t op = 0;
  bool isString = false;
  int32_t number = 0;
  const char* text = nullptr;
  size_t textLength = 0;
  bool fold = false;            // compare without regard to case or accents
  std::string folded;           // the term's text, folded, when `fold`
  mutable std::string scratch;  // a stored text, folded
  // The words of the value compared (Value()) for opContains, prepared once.
  std::vector<WDB_FoldedWord> words;
  // For a text term on the genre, whether the name of each genre byte matches: 1 or 0, learnt
  // the first time the byte is met (-1 until then); the names never change.
  mutable std::vector<int8_t> genreMatches;

  // A link of the term (WDB_Query::links) bound to the table's number field, with whether the
  // text each value names matches, learnt the first time the value is met.
  struct Link {
    const WDB_Field* field = nullptr;
    std::shared_ptr<const WDB_LinkedNames> names;
    mutable std::unordered_map<int32_t, bool> matches;
  };
  std::vector<Link> links;

  // The text the stored texts are compared with: the term's, or folded.
  const char* Value() const { return fold ? folded.data() : text; }
  size_t ValueLength() const { return fold ? folded.size() : textLength; }

  // Splits Value() into its words, for opContains.
  void SplitWords() {
    words.clear();
    const char* value = Value();
    const size_t length = ValueLength();
    size_t i = 0;
    while (i < length) {
      while (i < length && IsWordSeparator(value[i])) i++;
      const size_t start = i;
      while (i < length && !IsWordSeparator(value[i])) i++;
      if (i > start) words.emplace_back(value + start, i - start);
    }
  }

  // Every word of the value occurs in the text at `bytes`, ignoring the case of A to Z (a value
  // without words matches every text). The text may be followed by a NUL and more bytes: a word
  // counts only where it first occurs before the NUL, and as a word holds no NUL, no occurrence
  // reaches past it.
  bool ContainsWords(const char* bytes, size_t length) const {
    for (const WDB_FoldedWord& word : words) {
      const size_t at = word.FindIn(bytes, length);
      if (at == kWDB_NotFound || std::memchr(bytes, 0, at) != nullptr) return false;
    }
    return true;
  }

  // A stored text against the term's text; folded first when the term folds and the stored
  // text is not plain ASCII (`ascii`; its A to Z fold on the fly).
  bool CompareStored(const char* stored, size_t length, bool ascii) const {
    if (fold && !ascii) {
      platform::FoldForMatching(stored, length, &scratch);
      stored = scratch.data();
      length = scratch.size();
    }
    if (op == opContains) return ContainsWords(stored, length);
    return CompareText(op, stored, length, Value(), ValueLength());
  }

  // A linked text against the term: the whole text for opContains, each of its ';'-separated
  // values for opIs (one equal) and opIsNot (none equal).
  bool CompareLinked(const std::string& text) const {
    if (op != opIs && op != opIsNot) return CompareStored(text.data(), text.size(), false);
    bool equal = false;
    size_t start = 0;
    while (!equal && start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      size_t first = start, last = end;
      while (first < last && text[first] == ' ') first++;
      while (last > first && text[last - 1] == ' ') last--;
      const char* part = text.data() + first;
      size_t length = last - first;
      if (fold) {
        platform::FoldForMatching(part, length, &scratch);
        part = scratch.data();
        length = scratch.size();
      }
      equal = CompareText(opIs, part, length, Value(), ValueLength());
      start = end + 1;
    }
    return op == opIs ? equal : !equal;
  }

  // The match of the text the first of the links names in `record`; false in `linked` when none
  // names one.
  bool MatchesLinked(const WDB_RecordView& record, bool* linked) const {
    for (const Link& link : links) {
      const int32_t value = WDB_FieldNumberAt(*link.field, record.FieldBytes(*link.field));
      const auto known = link.matches.find(value);
      if (known != link.matches.end()) {
        *linked = true;
        return known->second;
      }
      const auto name = link.names->find(value);
      if (name == link.names->end() || name->second.empty()) continue;
      *linked = true;
      return link.matches[value] = CompareLinked(name->second);
    }
    *linked = false;
    return false;
  }

  // Does the stored record satisfy the term? Reads only inside the field.
  bool Matches(const WDB_RecordView& record) const {
    if (field == nullptr) return false;
    if (isString && !links.empty()) {
      bool linked = false;
      const bool matched = MatchesLinked(record, &linked);
      if (linked) return matched;
    }
    if (genre && isString) {
      if (field->width < 1) return false;
      const uint8_t byte = record.FieldBytes(*field)[0];
      int8_t& known = genreMatches[byte];
      if (known < 0) {
        const char* name = GenreName(static_cast<signed char>(byte));
        known = CompareStored(name, std::strlen(name), true) ? 1 : 0;
      }
      return known == 1;
    }
    if (!isString) {
      return WDB_IsNumberField(*field) &&
             CompareNumber(op, WDB_FieldNumberAt(*field, record.FieldBytes(*field)), number);
    }
    if (field->type == WDB_TYPE_STRING) {
      const bool ascii = !fold || record.TextIsAscii(*field);
      size_t length = 0;
      // Words are looked for in the stored bytes, which saves looking for the text's end first.
      const char* stored = op == opContains && ascii ? record.TextBytes(*field, &length)
                                                     : record.Text(*field, &length);
      return CompareStored(stored, length, ascii);
    }
    if (!WDB_IsNumberField(*field)) return false;
    // A text term on a number field compares the number's decimal text.
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof(digits),
                                       WDB_FieldNumberAt(*field, record.FieldBytes(*field)));
    return CompareStored(digits, static_cast<size_t>(written.ptr - digits), true);
  }
  bool Matches(const uint8_t* record) const { return Matches(WDB_RecordView::Full(record)); }
};

WDB_CTable::WDB_CTable(WDB_CDatabase* owner) : database(owner) {}

WDB_CTable::~WDB_CTable() {
  std::free(recordBuffer);
  for (int32_t i = 0; i < fields.count; i++) delete fields.items[i];
  for (int32_t i = 0; i < indexes.count; i++) delete indexes.items[i];
}

void WDB_CTable::MarkModified() {
  if (database != nullptr) database->SetModified(true);
}

void WDB_CTable::MarkDefinitionChanged() {
  definitionVersion_++;
  MarkModified();
  if (database != nullptr && database->isOpen) {
    database->changedSinceWrite = true;
    database->changeOnlyInMemory = true;
  }
}

// ---- Definition ----

bool WDB_CTable::DefineTable(const char* tableName, int32_t tableMargin) {
  if (!FitsName(tableName, sizeof(name)) || tableMargin < 0) return false;
  std::memset(name, 0, sizeof(name));
  std::memcpy(name, tableName, std::strlen(tableName));
  margin = tableMargin;
  declaredMargin = tableMargin;
  MarkDefinitionChanged();
  return true;
}

bool WDB_CTable::AddField(const char* fieldName, int32_t type, int32_t size) {
  if (!FitsName(fieldName, sizeof(WDB_Field::name))) return false;
  if (type == WDB_TYPE_STRING && size < 0) return false;
  const int32_t width = WDB_FieldWidth(type, size);
  if (static_cast<int64_t>(recordSize) + width > INT32_MAX) return false;
  if (recordBuffer != nullptr && width > 0) {
    // A definition that already has a buffer keeps it large enough for the new field.
    void* grown = std::realloc(recordBuffer, static_cast<size_t>(recordSize) + width);
    if (grown == nullptr) return false;
    recordBuffer = static_cast<uint8_t*>(grown);
    std::memset(recordBuffer + recordSize, 0, static_cast<size_t>(width));
  }
  WDB_Field* field = new (std::nothrow) WDB_Field;
  if (field == nullptr) return false;
  field->index = fields.count;
  std::memcpy(field->name, fieldName, std::strlen(fieldName));
  field->type = type;
  field->width = width;
  field->offset = recordSize;
  if (!fields.Add(field)) {
    delete field;
    return false;
  }
  recordSize += width;
  MarkDefinitionChanged();
  return true;
}

bool WDB_CTable::AddIndex(const char* fieldName) {
  const int32_t field = FindField(fieldName);
  if (field < 0) return false;
  WDB_Index* index = new (std::nothrow) WDB_Index;
  if (index == nullptr) return false;
  index->Init(this, field);
  if (!indexes.Add(index)) {
    delete index;
    return false;
  }
  MarkDefinitionChanged();
  return true;
}

bool WDB_CTable::AllocateRecordBuffer() {
  if (recordSize <= 0) return false;
  void* buffer = std::calloc(static_cast<size_t>(recordSize), 1);
  if (buffer == nullptr) return false;
  std::free(recordBuffer);
  recordBuffer = static_cast<uint8_t*>(buffer);
  return true;
}

// ---- Field access ----

int32_t WDB_CTable::FindField(const char* fieldName) {
  if (!FitsName(fieldName, sizeof(WDB_Field::name))) return -1;
  const char first = fieldName[0];  // most names differ in their first letter
  for (int32_t i = 0; i < fields.count; i++) {
    const char* candidate = fields.items[i]->name;
    if (candidate[0] == first && std::strncmp(candidate, fieldName, sizeof(WDB_Field::name)) == 0) {
      return i;
    }
  }
  return -1;
}

bool WDB_CTable::GetFieldValue(const char* fieldName, void* out) {
  const int32_t index = FindField(fieldName);
  return index >= 0 && GetFieldValue(index, out);
}

bool WDB_CTable::GetFieldValue(int32_t index, void* out) {
  if (index < 0 || index >= fields.count || out == nullptr || recordBuffer == nullptr) return false;
  const WDB_Field* field = fields.items[index];
  std::memcpy(out, recordBuffer + field->offset, static_cast<size_t>(field->width));
  return true;
}

bool WDB_CTable::SetFieldValue(const char* fieldName, const void* in) {
  const int32_t index = FindField(fieldName);
  return index >= 0 && SetFieldValue(index, in);
}

bool WDB_CTable::SetFieldValue(int32_t index, const void* in) {
  if (index < 0 || index >= fields.count || in == nullptr || recordBuffer == nullptr) return false;
  const WDB_Field* field = fields.items[index];
  std::memcpy(recordBuffer + field->offset, in, static_cast<size_t>(field->width));
  MarkModified();
  return true;
}

int32_t WDB_CTable::GetFieldType(int32_t index) {
  return index >= 0 && index < fields.count ? fields.items[index]->type : 0;
}

int32_t WDB_CTable::GetFieldSize(int32_t index) {
  return index >= 0 && index < fields.count ? fields.items[index]->width : 0;
}

int32_t WDB_CTable::GetDataSize() {
  // Clamped rather than overflowing; such a table could not be stored anyway.
  const int64_t size = (static_cast<int64_t>(recordCount) + margin) * recordSize;
  return static_cast<int32_t>(std::clamp<int64_t>(size, 0, INT32_MAX));
}

void WDB_CTable::ExchangeFields(bool /*toBuffer*/) {}

bool WDB_CTable::BindField(const char* fieldName, void* member, bool toBuffer) {
  return toBuffer ? SetFieldValue(fieldName, member) : GetFieldValue(fieldName, member);
}

int32_t WDB_CTable::FindBoundField(const char* fieldName) {
  if (bindHint_ < fields.count) {
    const int32_t slot = bindHint_;
    const WDB_Field& field = *fields.items[slot];
    uint64_t name[2];
    std::memcpy(name, field.name, sizeof(name));
    // The same text at the same place, bound to a field still of that name: no comparison.
    if (static_cast<size_t>(slot) < boundNames_.size()) {
      const BoundName& bound = boundNames_[static_cast<size_t>(slot)];
      if (bound.text == fieldName && bound.name[0] == name[0] && bound.name[1] == name[1]) {
        return bindHint_++;
      }
    }
    if (std::strncmp(field.name, fieldName, sizeof(WDB_Field::name)) == 0) {
      RememberBound(slot, fieldName);
      return bindHint_++;
    }
  }
  const int32_t index = FindField(fieldName);
  if (index >= 0) {
    RememberBound(index, fieldName);
    bindHint_ = index + 1;
  }
  return index;
}

void WDB_CTable::RememberBound(int32_t index, const char* fieldName) {
  if (boundNames_.size() < static_cast<size_t>(fields.count)) {
    boundNames_.resize(static_cast<size_t>(fields.count));
  }
  BoundName& bound = boundNames_[static_cast<size_t>(index)];
  bound.text = fieldName;
  std::memcpy(bound.name, fields.items[index]->name, sizeof(bound.name));
}

bool WDB_CTable::BindField(const char* fieldName, void* member, size_t memberSize, bool toBuffer) {
  const int32_t index = FindBoundField(fieldName);
  if (index < 0 || static_cast<size_t>(fields.items[index]->width) != memberSize) return false;
  return toBuffer ? SetFieldValue(index, member) : GetFieldValue(index, member);
}

// ---- Deleted records ----

void WDB_CTable::SyncDeleted() {
  const int32_t count = deleted.count;
  const bool kept = deletedSynced_ <= count &&
                    (deletedSynced_ == 0 || (deleted.items[0] == deletedFirst_ &&
                                             deleted.items[deletedSynced_ - 1] == deletedLast_));
  if (!kept) {
    deletedCounts_.clear();
    deletedSynced_ = 0;
  }
  for (int32_t i = deletedSynced_; i < count; i++) deletedCounts_[deleted.items[i]]++;
  deletedSynced_ = count;
  if (count > 0) {
    deletedFirst_ = deleted.items[0];
    deletedLast_ = deleted.items[count - 1];
  }
}

bool WDB_CTable::IsDeleted(int32_t record, bool undelete) {
  if (deleted.count == 0) return false;
  SyncDeleted();
  auto found = deletedCounts_.find(record);
  if (found == deletedCounts_.end()) return false;
  if (undelete) {
    deleted.RemoveAt(deleted.Find(record));
    if (--found->second == 0) deletedCounts_.erase(found);
    // The counts already reflect the removal; only the markers follow the list again.
    deletedSynced_ = deleted.count;
    if (deleted.count > 0) {
      deletedFirst_ = deleted.items[0];
      deletedLast_ = deleted.items[deleted.count - 1];
    }
  }
  return true;
}

// ---- Navigation ----

bool WDB_CTable::IsBOF() { return current < 0 || recordCount < 1; }

bool WDB_CTable::IsEOF() { return current >= recordCount || recordCount < 1; }

bool WDB_CTable::IsEmpty() { return recordCount < 1; }

bool WDB_CTable::ReadCurrent(bool resetEditMode) {
  if (recordBuffer == nullptr && !AllocateRecordBuffer()) return false;
  DescribeStore();
  records_.Read(current, file, RecordOffset(current), recordBuffer);
  if (resetEditMode) editMode = WDB_EDIT_NONE;
  ExchangeFields(false);
  return true;
}

void WDB_CTable::SkipDeleted(int step, bool includeDeleted) {
  if (includeDeleted) return;
  while (current >= 0 && current < recordCount && IsDeleted(current, false)) current += step;
}

bool WDB_CTable::MoveFirst(WDB_Query* query, bool includeDeleted) {
  if (recordCount < 1) return false;
  if (query != nullptr) {
    // Deleted records are never visited here, whatever includeDeleted says.
    ResolvedTerm term;
    ResolveTerm(query, &term);
    return ScanForMatch(term);
  }
  current = 0;
  SkipDeleted(+1, includeDeleted);
  if (current >= recordCount) return false;
  return ReadCurrent(true);
}

bool WDB_CTable::MoveLast(WDB_Query* query, bool includeDeleted) {
  if (recordCount < 1) return false;
  if (query == nullptr) {
    current = recordCount - 1;
    SkipDeleted(-1, includeDeleted);
    if (current < 0) return false;
    return ReadCurrent(true);
  }
  // As MoveFirst: deleted records are never visited with a query, whatever includeDeleted says.
  ResolvedTerm term;
  ResolveTerm(query, &term);
  for (bool on = MoveLast(nullptr, false); on; on = MovePrev(nullptr, false)) {
    if (term.Matches(recordBuffer)) return true;
  }
  return false;
}

bool WDB_CTable::MoveNext(WDB_Query* query, bool includeDeleted) {
  if (recordCount < 1 || IsEOF()) return false;
  ResolvedTerm term;
  if (query != nullptr) ResolveTerm(query, &term);
  current = std::max(current, -1);
  for (;;) {
    current++;
    SkipDeleted(+1, includeDeleted);
    if (current >= recordCount) return false;
    if (!ReadCurrent(true)) return false;
    if (query == nullptr) return true;
    if ((includeDeleted || !IsDeleted(current, false)) && term.Matches(recordBuffer)) return true;
  }
}

bool WDB_CTable::MovePrev(WDB_Query* query, bool includeDeleted) {
  if (recordCount < 1 || IsBOF()) return false;
  ResolvedTerm term;
  if (query != nullptr) ResolveTerm(query, &term);
  current = std::min(current, recordCount);
  for (;;) {
    current--;
    SkipDeleted(-1, includeDeleted);
    if (current < 0) {
      current = -1;
      return false;
    }
    if (!ReadCurrent(true)) return false;
    if (query == nullptr) return true;
    if ((includeDeleted || !IsDeleted(current, false)) && term.Matches(recordBuffer)) return true;
  }
}

bool WDB_CTable::MoveTo(int32_t record) {
  if (record < 0 || record >= recordCount) return false;
  const int32_t before = current;
  current = record;
  if (!ReadCurrent(false)) {
    current = before;
    return false;
  }
  return true;
}

bool WDB_CTable::Refresh() {
  editMode = WDB_EDIT_NONE;
  if (current < 0 || current >= recordCount) return false;
  return ReadCurrent(true);
}

int64_t WDB_CTable::RecordOffset(int32_t record) const {
  return static_cast<int64_t>(dataOffset) + static_cast<int64_t>(record) * recordSize;
}

bool WDB_CTable::ScanRecords(RecordVisitor& visitor) {
  if (recordCount < 1) return true;
  if (recordBuffer == nullptr && !AllocateRecordBuffer()) return false;
  DescribeStore();
  // Remembers the last record visited: the moves would have left it under the cursor.
  class Visited : public RecordVisitor {
   public:
    explicit Visited(RecordVisitor& inner) : inner_(inner) {}
    bool Visit(int32_t record, const uint8_t* bytes) override {
      last = record;
      return inner_.Visit(record, bytes);
    }
    int32_t last = -1;

   private:
    RecordVisitor& inner_;
  } visited(visitor);
  int32_t stoppedAt = -1;
  const auto isDeleted = [this](int32_t record) { return IsDeleted(record, false); };
  if (!records_.Scan(file, dataOffset, recordCount, isDeleted, visited, &stoppedAt)) return false;
  EndScan(stoppedAt, visited.last);
  return true;
}

bool WDB_CTable::ScanFields(WDB_RecordStore::ViewVisitor& visitor) {
  if (recordCount < 1) return true;
  if (recordBuffer == nullptr && !AllocateRecordBuffer()) return false;
  DescribeStore();
  class Visited : public WDB_RecordStore::ViewVisitor {
   public:
    explicit Visited(WDB_RecordStore::ViewVisitor& inner) : inner_(inner) {}
    bool Visit(int32_t record, const WDB_RecordView& view) override {
      last = record;
      return inner_.Visit(record, view);
    }
    int32_t last = -1;

   private:
    WDB_RecordStore::ViewVisitor& inner_;
  } visited(visitor);
  int32_t stoppedAt = -1;
  const auto isDeleted = [this](int32_t record) { return IsDeleted(record, false); };
  if (!records_.ScanViews(file, dataOffset, recordCount, isDeleted, visited, &stoppedAt)) {
    return false;
  }
  EndScan(stoppedAt, visited.last);
  return true;
}

void WDB_CTable::EndScan(int32_t stoppedAt, int32_t lastVisited) {
  current = stoppedAt >= 0 ? stoppedAt : recordCount;
  if (lastVisited < 0) return;
  records_.Read(lastVisited, file, RecordOffset(lastVisited), recordBuffer);
  editMode = WDB_EDIT_NONE;
  ExchangeFields(false);
}

void WDB_CTable::DescribeStore() {
  if (records_.RecordSize() != recordSize) records_.Describe(fields, recordSize);
}

void WDB_CTable::LeaveCursorAsRebuilt() {
  if (indexes.count == 0 || recordCount < 1 || recordBuffer == nullptr) return;
  int32_t last = recordCount - 1;
  while (last >= 0 && IsDeleted(last, false)) last--;
  current = recordCount;
  if (last < 0) return;
  records_.Read(last, file, RecordOffset(last), recordBuffer);
  editMode = WDB_EDIT_NONE;
  ExchangeFields(false);
}

// ---- Terms, seeks and queries ----

bool WDB_CTable::ResolveTerm(const WDB_Query* term, ResolvedTerm* resolved) {
  *resolved = ResolvedTerm();
  if (term == nullptr) return false;
  if (term->isString && term->value.text == nullptr) return false;
  char fieldName[sizeof(term->fieldName) + 1] = {};
  std::memcpy(fieldName, term->fieldName, sizeof(term->fieldName));
  const bool genre = std::strcmp(fieldName, "Genre") == 0;
  const int32_t index = genre || term->fieldIndex == -1 ? FindField(fieldName) : term->fieldIndex;
  if (index < 0 || index >= fields.count) return false;
  resolved->field = fields.items[index];
  resolved->genre = genre;
  resolved->op = term->op;
  resolved->isString = term->isString;
  if (term->isString) {
    resolved->text = term->value.text;
    resolved->textLength = std::strlen(term->value.text);
    resolved->fold = database != nullptr && database->foldForMatching;
    if (resolved->fold) {
      platform::FoldForMatching(resolved->text, resolved->textLength, &resolved->folded);
    }
    resolved->SplitWords();
    if (genre) resolved->genreMatches.assign(256, -1);
    for (const WDB_TextLink& link : term->links) {
      char linkName[sizeof(link.fieldName) + 1] = {};
      std::memcpy(linkName, link.fieldName, sizeof(link.fieldName));
      const int32_t linkIndex = FindField(linkName);
      // A link through a field the table lacks, or one that holds no number, names nothing.
      if (linkIndex < 0 || !WDB_IsNumberField(*fields.items[linkIndex])) continue;
      resolved->links.push_back({fields.items[linkIndex], link.names, {}});
    }
  } else {
    resolved->number = term->value.number;
  }
  return true;
}

bool WDB_CTable::MatchTerm(WDB_Query* term, bool includeDeleted) {
  if (!includeDeleted && IsDeleted(current, false)) return false;
  ResolvedTerm resolved;
  return ResolveTerm(term, &resolved) && recordBuffer != nullptr && resolved.Matches(recordBuffer);
}

bool WDB_CTable::ScanForMatch(const ResolvedTerm& term) {
  class FirstMatch : public WDB_RecordStore::ViewVisitor {
   public:
    explicit FirstMatch(const ResolvedTerm& t) : term_(t) {}
    bool Visit(int32_t, const WDB_RecordView& view) override { return term_.Matches(view); }

   private:
    const ResolvedTerm& term_;
  } visitor(term);
  return ScanFields(visitor) && !IsEOF();
}

WDB_Index* WDB_CTable::IndexOn(int32_t fieldIndex) {
  for (int32_t i = 0; i < indexes.count; i++) {
    if (indexes.items[i]->fieldIndex == fieldIndex) return indexes.items[i];
  }
  return nullptr;
}

bool WDB_CTable::SeekLong(const char* fieldName, int32_t value) {
  const int32_t field = FindField(fieldName);
  if (field < 0) return false;
  WDB_Index* index = IndexOn(field);
  if (index != nullptr && WDB_IsNumberField(*fields.items[field])) {
    return index->Find(value, nullptr) >= 0;  // Find leaves the cursor on the record
  }
  WDB_Query term;
  std::memcpy(term.fieldName, fieldName, std::strlen(fieldName));
  term.op = opIs;
  term.value.number = value;
  ResolvedTerm resolved;
  ResolveTerm(&term, &resolved);
  resolved.fold = false;  // a seek compares as the index does
  return ScanForMatch(resolved);
}

bool WDB_CTable::SeekString(const char* fieldName, const char* value) {
  const int32_t field = FindField(fieldName);
  if (field < 0 || value == nullptr) return false;
  WDB_Index* index = IndexOn(field);
  if (index != nullptr && fields.items[field]->type == WDB_TYPE_STRING) {
    return index->Find(WDB_Index::StringKey(value), value) >= 0;
  }
  WDB_Query term;
  std::memcpy(term.fieldName, fieldName, std::strlen(fieldName));
  term.op = opIs;
  ResolvedTerm resolved;
  ResolveTerm(&term, &resolved);
  resolved.fold = false;  // a seek compares as the index does
  // The seek's text is compared where it is; the term never owns it.
  resolved.isString = true;
  resolved.text = value;
  resolved.textLength = std::strlen(value);
  return ScanForMatch(resolved);
}

void WDB_CTable::Resolve(VXList<WDB_Query*>* terms, std::vector<ResolvedTerm>* resolved) {
  if (terms == nullptr) return;
  resolved->resize(static_cast<size_t>(terms->count));
  for (int32_t i = 0; i < terms->count; i++) ResolveTerm(terms->items[i], &(*resolved)[i]);
}

bool WDB_CTable::VisitQuery(VXList<WDB_Query*>* orTerms, VXList<WDB_Query*>* andTerms,
                            WDB_RecordStore::ViewVisitor& visitor) {
  class Query : public WDB_RecordStore::ViewVisitor {
   public:
    explicit Query(WDB_RecordStore::ViewVisitor& inner) : inner_(inner) {}
    std::vector<ResolvedTerm> anyOf, allOf;
    bool hasAnyOf = false;

    bool Visit(int32_t record, const WDB_RecordView& view) override {
      const auto matches = [&view](const ResolvedTerm& t) { return t.Matches(view); };
      if (hasAnyOf && std::none_of(anyOf.begin(), anyOf.end(), matches)) return false;
      if (!std::all_of(allOf.begin(), allOf.end(), matches)) return false;
      return inner_.Visit(record, view);
    }

   private:
    WDB_RecordStore::ViewVisitor& inner_;
  } query(visitor);
  query.hasAnyOf = orTerms != nullptr;
  Resolve(orTerms, &query.anyOf);
  Resolve(andTerms, &query.allOf);
  return ScanFields(query);
}

bool WDB_CTable::RunQuery(VXList<WDB_Query*>* orTerms, VXList<WDB_Query*>* andTerms,
                          VXList<int32_t>* results) {
  if (results == nullptr) return false;
  results->RemoveAll();
  class Collect : public WDB_RecordStore::ViewVisitor {
   public:
    explicit Collect(VXList<int32_t>* r) : results(r) {}
    bool Visit(int32_t record, const WDB_RecordView&) override {
      complete = results->Add(record) && complete;
      return false;
    }
    VXList<int32_t>* results;
    bool complete = true;
  } collect(results);
  return VisitQuery(orTerms, andTerms, collect) && collect.complete;
}

// ---- Indexes ----

void WDB_CTable::RebuildIndexes() {
  WDB_Index::RebuildTogether(*this, indexes.items, indexes.count);
}

// ---- The records in the file ----

namespace {

// Takes back a spare slot as a record only when it holds one an addition wrote: not the fill of
// a fresh margin, not all zero, every text ending within its field and, with an identifier
// field, the identifier the next addition would have received.
class AdditionCheck : public WDB_RecordStore::SlotCheck {
 public:
  explicit AdditionCheck(const WDB_CTable& table) : table_(table) {}
  bool Accept(const uint8_t* bytes, int32_t taken) override {
    const size_t size = static_cast<size_t>(table_.recordSize);
    const bool fill = std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0x01; });
    const bool zero = std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
    if (fill || zero) return false;
    for (int32_t i = 0; i < table_.fields.count; i++) {
      const WDB_Field& field = *table_.fields.items[i];
      if (field.type == WDB_TYPE_STRING &&
          std::memchr(bytes + field.offset, 0, static_cast<size_t>(field.width)) == nullptr) {
        return false;
      }
    }
    for (int32_t i = 0; i < table_.fields.count; i++) {
      const WDB_Field& field = *table_.fields.items[i];
      if (field.type != WDB_TYPE_ID) continue;
      return static_cast<int64_t>(WDB_FieldNumber(field, bytes)) ==
             static_cast<int64_t>(table_.nextID) + taken;
    }
    return true;
  }

 private:
  const WDB_CTable& table_;
};

}  // namespace

bool WDB_CTable::LoadRecords() {
  records_.Describe(fields, recordSize);
  if (recordBuffer == nullptr && !AllocateRecordBuffer()) return false;
  if (database != nullptr && database->TakeCachedRecords(*this)) {
    LeaveCursorAsRebuilt();
    return true;
  }
  WDB_Index::Builder builder(indexes.items, indexes.count, recordCount);
  // Records in the deleted list (none when the file was just opened) get no index entries.
  class Live : public RecordVisitor {
   public:
    Live(WDB_CTable& table, RecordVisitor& inner) : table_(table), inner_(inner) {}
    bool Visit(int32_t record, const uint8_t* bytes) override {
      return !table_.IsDeleted(record, false) && inner_.Visit(record, bytes);
    }

   private:
    WDB_CTable& table_;
    RecordVisitor& inner_;
  } live(*this, builder);
  AdditionCheck check(*this);
  const int32_t spare = std::max(0, margin - addedSinceWrite);
  const int32_t loaded = records_.Load(file, dataOffset, recordCount, spare, &live, &check);
  if (loaded < 0) {
    builder.Abandon();
    return false;
  }
  const int32_t taken = loaded - recordCount;
  recordCount = loaded;
  nextID += taken;
  addedSinceWrite += taken;
  builder.Finish();
  LeaveCursorAsRebuilt();
  return true;
}

void WDB_CTable::ReadRecord(int32_t record, uint8_t* out) {
  DescribeStore();
  records_.Read(record, file, RecordOffset(record), out);
}

bool WDB_CTable::WriteRecord(int32_t record, const uint8_t* bytes) {
  DescribeStore();
  if (file == nullptr) return false;
  // A record synced on its own costs the pages it lies in, not a large cached page around it.
  if (database == nullptr || database->SyncsEachCommit()) {
    platform::DropCachedPagesAround(file, RecordOffset(record), static_cast<size_t>(recordSize));
  }
  return records_.Write(record, file, RecordOffset(record), bytes);
}

void WDB_CTable::UnwriteAddition(int32_t record) {
  const std::vector<uint8_t> fill(static_cast<size_t>(recordSize), wdb_file::kMarginByte);
  (void)platform::WriteAt(file, RecordOffset(record), fill.data(), fill.size());
  records_.DropLast();
}

void WDB_CTable::Renumber(const std::vector<uint8_t>& dropped) {
  records_.Keep(dropped);
  std::vector<int32_t> renumbered(dropped.size(), -1);
  int32_t next = 0;
  for (size_t i = 0; i < dropped.size(); i++) {
    if (dropped[i] == 0) renumbered[i] = next++;
  }
  for (int32_t i = 0; i < indexes.count; i++) {
    WDB_Index* index = indexes.items[i];
    // An index that lacks a live record (one taken out of the deleted list by hand) is built anew.
    if (!index->Renumber(renumbered, recordCount)) index->Rebuild();
  }
  LeaveCursorAsRebuilt();
}

int32_t WDB_CTable::GrownMargin(int32_t records, int64_t fileBytes) const {
  const int32_t declared = declaredMargin >= 0 ? declaredMargin : margin;
  const int64_t shareOfFile = recordSize > 0 ? fileBytes / 64 / recordSize : 0;
  // A table holding fewer records than its declared margin (one not filled yet, as the
  // catalogues of a library made before they were kept) is measured as holding that many.
  const int64_t room =
      std::min<int64_t>(shareOfFile, 4 * std::max<int64_t>(records, declared) + declared);
  return static_cast<int32_t>(std::max<int64_t>({declared, records / 4, room}));
}
