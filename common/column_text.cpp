/*
 * Looks up the declared length of a text column and measures how far a text passes it. The first
 * lookup of a column asks the database's schema, and the answer stays in a map shared by all
 * threads until the process ends, so a column altered meanwhile keeps its old length here. The
 * value -1 stands for no limit in both functions.
 */
#include "common/column_text.h"

#include <map>
#include <mutex>
#include <optional>

#include "common/utf8_text.h"
#include "platform/automation/number_text.h"

namespace tolva {

int32_t DeclaredTextLength(const data::ConnectionPtr& connection, const std::string& strConnectString,
                           const std::string& strTable, const std::string& strColumn) {
    static std::mutex mutex;
    static std::map<std::string, int32_t> known;
    const std::string key = strConnectString + "\n" + strTable + "." + strColumn;
    {
        // Held for the lookup only, not during the query. Two threads may both miss and ask the
        // schema; each then stores its answer under the same key.
        std::lock_guard lock(mutex);
        const auto found = known.find(key);
        if (found != known.end()) return found->second;
    }
    int32_t lngLength = -1;
    if (connection->GetEngine() == data::Engine::SQLite) {
        // The declared type as written, such as "VARCHAR(250)".
        const Variant type = connection->Scalar("SELECT type FROM pragma_table_info(?) WHERE UPPER(name) = UPPER(?)",
                                                {Variant(strTable), Variant(strColumn)});
        const std::string text = type.IsEmpty() || type.IsNull() ? std::string() : type.ToString();
        const size_t open = text.find('(');
        const size_t close = text.find(')', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && close != std::string::npos) {
            // For "VARCHAR(250)" open is 7 and close is 11, so three characters from position 8
            // give 250. "TEXT" has no parenthesis and stays at -1.
            const std::optional<int32_t> size = ParseInt32Text(text.substr(open + 1, close - open - 1));
            if (size && *size > 0) lngLength = *size;
        }
    } else {
        const Variant size = connection->Scalar(
            "SELECT character_maximum_length FROM information_schema.columns WHERE table_schema = current_schema()"
            " AND UPPER(table_name) = UPPER(?) AND UPPER(column_name) = UPPER(?)",
            {Variant(strTable), Variant(strColumn)});
        if (!size.IsEmpty() && !size.IsNull()) lngLength = size.ToInt32();
    }
    std::lock_guard lock(mutex);
    // A length of -1 is kept too, so unlimited columns are not asked about again. A query that
    // throws stores nothing.
    known[key] = lngLength;
    return lngLength;
}

int64_t CharactersOver(std::string_view text, int32_t lngLength) {
    if (lngLength < 0) return 0;
    const int64_t length = static_cast<int64_t>(Utf8Length(text));
    // With a column of 250, a text of 253 characters gives 3 and one of 250 gives 0.
    return length > lngLength ? length - lngLength : 0;
}

}  // namespace tolva
