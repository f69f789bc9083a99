/*
 * Holds the coordinate transformation in memory behind a lock and stores it as a row of
 * TAB_COORDTRANS. set and reset change the values and call save within the same lock hold, while
 * assignment and get touch memory only. load and save go through a ConfigRowC made for the call,
 * with rowOf supplying the columns; the record's lock is taken before the database lock.
 */
#include "store/CoordTransConfigC.h"

#include "store/ConfigRowC.h"

CoordTransConfigC::CoordTransConfigC(DBMgrC* pDB) : m_pDB(pDB) {}

CoordTransConfigC& CoordTransConfigC::operator=(const CoordTransConfigC& o) {
    if (this != &o) {
        // m_pDB is left alone, so the target still saves through its own access object.
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

void CoordTransConfigC::get(CoordTransConfigC& oDest) const {
    if (&oDest != this) {
        oDest.m_oValues.assign(m_oValues.copy());
    }
}

int CoordTransConfigC::set(int nPart, const CoordTransConfigC& oSource) {
    // Copied before the own lock is taken, so this never waits for the source's lock while holding
    // its own; two threads copying in opposite directions cannot deadlock here.
    const ValuesT s = oSource.m_oValues.copy();
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    if (nPart == 1) {
        v.SourceName = s.SourceName;
        v.DestName = s.DestName;
        v.SourceRa = s.SourceRa;
        v.SourceRb = s.SourceRb;
        v.DestRa = s.DestRa;
        v.DestRb = s.DestRb;
        v.SevenCompFlag = s.SevenCompFlag;
        v.SevenX = s.SevenX;
        v.SevenY = s.SevenY;
        v.SevenZ = s.SevenZ;
        v.SevenR1 = s.SevenR1;
        v.SevenR2 = s.SevenR2;
        v.SevenR3 = s.SevenR3;
        v.SevenScale = s.SevenScale;
    } else if (nPart == 2) {
        v.ProjLatOri = s.ProjLatOri;
        v.ProjLonOri = s.ProjLonOri;
        v.ProjScale = s.ProjScale;
        v.ProjFalseEast = s.ProjFalseEast;
        v.ProjFalseNorth = s.ProjFalseNorth;
    }
    // save locks again on the same thread, so the lock must be re-entrant. It writes both halves:
    // an nPart of 3 changes nothing in memory but still saves the row.
    return save();
}

// SevenCompFlag is widened because DBFieldT has an int32_t alternative but no 16-bit one. The list
// holds copies, so later changes to v do not reach it.
std::vector<DBFieldT> CoordTransConfigC::rowOf(const ValuesT& v) {
    return {{"SourceName%s", v.SourceName},
            {"DestName%s", v.DestName},
            {"SourceRa%f", v.SourceRa},
            {"SourceRb%f", v.SourceRb},
            {"DestRa%f", v.DestRa},
            {"DestRb%f", v.DestRb},
            {"SevenCompFlag%d", static_cast<int32_t>(v.SevenCompFlag)},
            {"SevenX%f", v.SevenX},
            {"SevenY%f", v.SevenY},
            {"SevenZ%f", v.SevenZ},
            {"SevenR1%f", v.SevenR1},
            {"SevenR2%f", v.SevenR2},
            {"SevenR3%f", v.SevenR3},
            {"SevenScale%f", v.SevenScale},
            {"ProjLatOri%f", v.ProjLatOri},
            {"ProjLonOri%f", v.ProjLonOri},
            {"ProjScale%f", v.ProjScale},
            {"ProjFalseEast%f", v.ProjFalseEast},
            {"ProjFalseNorth%f", v.ProjFalseNorth}};
}

int CoordTransConfigC::load() {
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    // The column is read as an integer and held as its low 16 bits.
    int32_t nSevenCompFlag = v.SevenCompFlag;
    const DBFieldRefT aRead[] = {{"SourceName%s", &v.SourceName},
                                 {"DestName%s", &v.DestName},
                                 {"SourceRa%f", &v.SourceRa},
                                 {"SourceRb%f", &v.SourceRb},
                                 {"DestRa%f", &v.DestRa},
                                 {"DestRb%f", &v.DestRb},
                                 {"SevenCompFlag%d", &nSevenCompFlag},
                                 {"SevenX%f", &v.SevenX},
                                 {"SevenY%f", &v.SevenY},
                                 {"SevenZ%f", &v.SevenZ},
                                 {"SevenR1%f", &v.SevenR1},
                                 {"SevenR2%f", &v.SevenR2},
                                 {"SevenR3%f", &v.SevenR3},
                                 {"SevenScale%f", &v.SevenScale},
                                 {"ProjLatOri%f", &v.ProjLatOri},
                                 {"ProjLonOri%f", &v.ProjLonOri},
                                 {"ProjScale%f", &v.ProjScale},
                                 {"ProjFalseEast%f", &v.ProjFalseEast},
                                 {"ProjFalseNorth%f", &v.ProjFalseNorth}};
    // rowOf copies the values before the row is read, so a missing row is inserted with what is
    // held now, such as ProjScale 1.0 on a first start.
    int nResult = ConfigRowC(m_pDB, TABLE).load(aRead, rowOf(v));
    // When no row was read, this puts the old flag back; a stored 65537 becomes 1.
    v.SevenCompFlag = static_cast<int16_t>(nSevenCompFlag);
    return nResult;
}

int CoordTransConfigC::save() {
    ScopedLockC oLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    // The same list is the update set and the row to insert, so either path writes the whole
    // record.
    return ConfigRowC(m_pDB, TABLE).save(vRow, vRow);
}

int CoordTransConfigC::reset() {
    ScopedLockC oLock(m_oValues.lock());
    m_oValues.held() = ValuesT{};
    return save();
}
