#pragma once
// The coordinate transformation received from the caster, one row of TAB_COORDTRANS: the values
// of the RTCM 3 messages 1021 (the datum half: datums and seven-parameter set) and 1025 (the
// projection half). Owned by the configuration database; the NTRIP client's TCP receive thread writes
// it through set while the command consumer reads it through get, both under the record's lock.
//
// Loads and saves return 1 on success, 0 on failure or without access object.

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

class CoordTransConfigC {
public:
    static constexpr const char* TABLE = "TAB_COORDTRANS";

    CoordTransConfigC() = default;
    explicit CoordTransConfigC(DBMgrC* pDB);
    // Copies the nineteen values, never the access object.
    CoordTransConfigC& operator=(const CoordTransConfigC& o);

    // Copies every value into oDest.
    void get(CoordTransConfigC& oDest) const;
    // Copies from oSource the datum half (nPart 1: names, ellipsoids, the seven-parameter set) or
    // the projection half (nPart 2; any other value: nothing), then saves; the save's result.
    // Holds the record's lock throughout.
    [[nodiscard]] int set(int nPart, const CoordTransConfigC& oSource);

    // The datum half: datum names and the ellipsoid values of source and destination.
    [[nodiscard]] std::string getSourceName() const { return m_oValues.get(&ValuesT::SourceName); }
    void setSourceName(const std::string& sValue) { m_oValues.set(&ValuesT::SourceName, sValue); }
    [[nodiscard]] std::string getDestName() const { return m_oValues.get(&ValuesT::DestName); }
    void setDestName(const std::string& sValue) { m_oValues.set(&ValuesT::DestName, sValue); }
    [[nodiscard]] double getSourceRa() const { return m_oValues.get(&ValuesT::SourceRa); }
    void setSourceRa(double dValue) { m_oValues.set(&ValuesT::SourceRa, dValue); }
    [[nodiscard]] double getSourceRb() const { return m_oValues.get(&ValuesT::SourceRb); }
    void setSourceRb(double dValue) { m_oValues.set(&ValuesT::SourceRb, dValue); }
    [[nodiscard]] double getDestRa() const { return m_oValues.get(&ValuesT::DestRa); }
    void setDestRa(double dValue) { m_oValues.set(&ValuesT::DestRa, dValue); }
    [[nodiscard]] double getDestRb() const { return m_oValues.get(&ValuesT::DestRb); }
    void setDestRb(double dValue) { m_oValues.set(&ValuesT::DestRb, dValue); }
    // The seven-parameter set: its flag, translations, rotations and scale.
    [[nodiscard]] int16_t getSevenCompFlag() const { return m_oValues.get(&ValuesT::SevenCompFlag); }
    void setSevenCompFlag(int16_t nValue) { m_oValues.set(&ValuesT::SevenCompFlag, nValue); }
    [[nodiscard]] double getSevenX() const { return m_oValues.get(&ValuesT::SevenX); }
    void setSevenX(double dValue) { m_oValues.set(&ValuesT::SevenX, dValue); }
    [[nodiscard]] double getSevenY() const { return m_oValues.get(&ValuesT::SevenY); }
    void setSevenY(double dValue) { m_oValues.set(&ValuesT::SevenY, dValue); }
    [[nodiscard]] double getSevenZ() const { return m_oValues.get(&ValuesT::SevenZ); }
    void setSevenZ(double dValue) { m_oValues.set(&ValuesT::SevenZ, dValue); }
    [[nodiscard]] double getSevenR1() const { return m_oValues.get(&ValuesT::SevenR1); }
    void setSevenR1(double dValue) { m_oValues.set(&ValuesT::SevenR1, dValue); }
    [[nodiscard]] double getSevenR2() const { return m_oValues.get(&ValuesT::SevenR2); }
    void setSevenR2(double dValue) { m_oValues.set(&ValuesT::SevenR2, dValue); }
    [[nodiscard]] double getSevenR3() const { return m_oValues.get(&ValuesT::SevenR3); }
    void setSevenR3(double dValue) { m_oValues.set(&ValuesT::SevenR3, dValue); }
    [[nodiscard]] double getSevenScale() const { return m_oValues.get(&ValuesT::SevenScale); }
    void setSevenScale(double dValue) { m_oValues.set(&ValuesT::SevenScale, dValue); }
    // The projection half: latitude and longitude of origin, scale, false easting and northing.
    [[nodiscard]] double getProjLatOri() const { return m_oValues.get(&ValuesT::ProjLatOri); }
    void setProjLatOri(double dValue) { m_oValues.set(&ValuesT::ProjLatOri, dValue); }
    [[nodiscard]] double getProjLonOri() const { return m_oValues.get(&ValuesT::ProjLonOri); }
    void setProjLonOri(double dValue) { m_oValues.set(&ValuesT::ProjLonOri, dValue); }
    [[nodiscard]] double getProjScale() const { return m_oValues.get(&ValuesT::ProjScale); }
    void setProjScale(double dValue) { m_oValues.set(&ValuesT::ProjScale, dValue); }
    [[nodiscard]] double getProjFalseEast() const { return m_oValues.get(&ValuesT::ProjFalseEast); }
    void setProjFalseEast(double dValue) { m_oValues.set(&ValuesT::ProjFalseEast, dValue); }
    [[nodiscard]] double getProjFalseNorth() const { return m_oValues.get(&ValuesT::ProjFalseNorth); }
    void setProjFalseNorth(double dValue) { m_oValues.set(&ValuesT::ProjFalseNorth, dValue); }

    // Reads the row (creating table and row when missing).
    [[nodiscard]] int load();
    // Writes the nineteen columns; a missing row is inserted whole.
    [[nodiscard]] int save();
    // Construction values (ProjScale 1.0, every other number 0, names empty), then save.
    [[nodiscard]] int reset();

private:
    struct ValuesT {
        std::string SourceName;
        std::string DestName;
        double SourceRa = 0.0;
        double SourceRb = 0.0;
        double DestRa = 0.0;
        double DestRb = 0.0;
        int16_t SevenCompFlag = 0;
        double SevenX = 0.0;
        double SevenY = 0.0;
        double SevenZ = 0.0;
        double SevenR1 = 0.0;
        double SevenR2 = 0.0;
        double SevenR3 = 0.0;
        double SevenScale = 0.0;
        double ProjLatOri = 0.0;
        double ProjLonOri = 0.0;
        double ProjScale = 1.0;
        double ProjFalseEast = 0.0;
        double ProjFalseNorth = 0.0;
    };

    // Every column in column order with the values.
    [[nodiscard]] static std::vector<DBFieldT> rowOf(const ValuesT& v);

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
};
