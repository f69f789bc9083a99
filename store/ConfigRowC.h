#pragma once
// The load and save model that the configuration records share: one table and, for the per-mode
// tables, the work mode that selects the row. Each call holds the database lock across its steps,
// so a load or save is never interleaved with another reader's or writer's. Callers hold their
// own record's lock first (the lock order of the store).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/DBFieldRefT.h"
#include "store/DBFieldT.h"

class DBMgrC;

class ConfigRowC {
public:
    static constexpr int32_t ONE_ROW = -1;  // a one-row table, read through its first row

    // pDB may be null: load and save then return 0.
    ConfigRowC(DBMgrC* pDB, const char* pszTable, int32_t nWorkMode = ONE_ROW);

    // When the table exists, reads its row (the first row, or the row of the work mode) into
    // vRead; when it is missing, creates it with the specs of vRow. When no row was read (new
    // table, or no such row), inserts vRow: every column in column order with the record's current
    // values. 1 only when every step that ran gave 1, else 0.
    [[nodiscard]] int load(std::span<const DBFieldRefT> vRead, std::span<const DBFieldT> vRow) const;
    // Updates vSet in the row (every row of a one-row table, the work mode's row otherwise). When
    // no row was there, inserts vRow instead and returns the insert's result, unless the tables
    // were cleared for a restart (then nothing is written and the result is 1). 0 on failure.
    [[nodiscard]] int save(std::span<const DBFieldT> vSet, std::span<const DBFieldT> vRow) const;
    // save of the one column of vRow named by sSpec; 0 when vRow has no such spec.
    [[nodiscard]] int saveColumn(std::string_view sSpec, std::span<const DBFieldT> vRow) const;

private:
    [[nodiscard]] std::string condition() const;

    DBMgrC* m_pDB;
    std::string m_sTable;
    int32_t m_nWorkMode;
};
