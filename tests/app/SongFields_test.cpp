// The field table against what reads it: every name and alias works in a template, a sort order
// and (when the field takes queries) a query term on a field the song table holds, within the
// range of its type; every JSON key is one a song's JSON has.

#include "app/SongFields.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "schema/LibraryFields.h"

#include "app/QueryTerms.h"
#include "app/SongOutput.h"
#include "app/SongSort.h"

namespace {

struct StoredField {
  bool number;
  int64_t min, max;
};

// The song table's fields by name, as the schema lists them.
std::map<std::string, StoredField> SongTableFields() {
  std::map<std::string, StoredField> fields;
#define MERVALE_NUMBER(member, code, type)                   \
  fields[#member] = {true, std::numeric_limits<type>::min(), \
                     static_cast<int64_t>(std::numeric_limits<type>::max())};
#define MERVALE_TEXT(member, size) fields[#member] = {false, 0, 0};
  MERVALE_SONG_FIELDS(MERVALE_NUMBER, MERVALE_TEXT)
#undef MERVALE_NUMBER
#undef MERVALE_TEXT
  return fields;
}

TEST(SongFieldsTest, EveryNameWorksWhereverAFieldIsNamed) {
  const std::map<std::string, StoredField> table = SongTableFields();
  TMVR_Song song{};
  const nlohmann::json json = nlohmann::json::parse(SongJson(song));
  for (const SongField& field : SongFields()) {
    SCOPED_TRACE(field.name);
    EXPECT_TRUE(json.contains(field.json));
    std::vector<std::string> names = {field.name};
    if (field.alias != nullptr) names.push_back(field.alias);
    for (const std::string& name : names) {
      EXPECT_EQ(FindSongField(name), &field);
      std::string error;
      EXPECT_TRUE(CheckTemplate("{" + name + "}", &error)) << error;
      SongOrder order;
      EXPECT_TRUE(order.Parse("-" + name, &error)) << error;
      SongQuery query;
      const std::string term = field.kind == FieldKind::kText ? name + ":x" : name + ">=0";
      EXPECT_EQ(query.Parse({term}, &error), field.stored != nullptr) << error;
      if (field.stored == nullptr) continue;
      ASSERT_GE(query.terms.count, 1);
      EXPECT_STREQ(query.terms.items[0]->fieldName, field.stored);
    }
    if (field.stored == nullptr) {
      EXPECT_FALSE(field.pageSort);
      continue;
    }
    const auto stored = table.find(field.stored);
    ASSERT_NE(stored, table.end());
    if (field.kind == FieldKind::kNumber) {
      EXPECT_TRUE(stored->second.number);
      EXPECT_GE(field.min * field.scale, stored->second.min);
      EXPECT_LE(field.max * field.scale, stored->second.max);
    }
  }
}

}  // namespace
