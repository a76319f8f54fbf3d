// The engine family catalogue: everything that follows from the family
// code EcuFamily — which window opens, its caption and property file, the
// parameter layout, the converter rows, the actuators and the
// identification rows — so the choice step only has to copy.
#pragma once

#include "engine/layouts.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace engine {

// The names are those of the choice dialog's radio buttons. 14, 17 and 18
// are free.
enum EcuFamilyCode : int32_t {
    NoFamily = 0,
    M154R83 = 1,
    M154E2 = 2,
    MP70R83 = 3,
    MP70E2 = 4,
    M797E2 = 5,
    M797E3 = 6,
    J51R83 = 7,
    J51E2 = 8,
    J72E2 = 9,
    J72E3 = 10,
    VS51R83 = 11,
    VS51E2 = 12,
    M73E3 = 13,
    aps6 = 15,
    aps61 = 16,
    EPKLux = 19,
};

enum class FamilyWindow {
    None,    // the user stays on the main window
    Engine,
    Aps6,
    Aps61,
    BodyLux,
};

struct Actuator {
    const char *caption;  // UTF-8, item of the actuator lists
    uint8_t id;           // local identifier the session sends
    bool valueItem;       // driven by the slider, not by on/off
};

// The window's identifier table is fixed-size; entries past the list are 0.
inline constexpr int ActuatorIdCapacity = 30;
using ActuatorIdTable = std::array<uint8_t, ActuatorIdCapacity>;
// Which entries the slider drives (true) rather than the two buttons.
using ActuatorKindTable = std::array<bool, ActuatorIdCapacity>;

// What the passport page shows for a family. A hidden grid's rows are left
// as a previous family set them.
struct IdentificationRows {
    std::span<const char *const> ecuPassport;      // always 8 rows
    bool vehiclePassportShown;
    std::span<const char *const> vehiclePassport;  // empty when hidden
    bool equipmentShown;
    int equipmentRowCount;    // grid rows including the empty last one; 0 when hidden
    int equipmentRowHeight;
    std::span<const char *const> equipment;        // captions of rows 0..n-1
};

// A row of the converter grid: its caption and where its reading sits in
// the converter record (21 03).
struct ConverterRow {
    const char *caption; // UTF-8
    ValueSource source;
    const char *id = nullptr; // as a LayoutRow's: the reading's name for scripts

    QString captionText() const { return QString::fromUtf8(caption); }
};

inline constexpr int PassportColumnWidths[2] = {300, 150};
inline constexpr int EquipmentColumnWidths[2] = {300, 50};
// Value cells of the converter and identification grids until the session
// has read something.
inline constexpr char NoValueText[] = "---";
// Items chosen in the XY chart's vertical and horizontal lists after a
// family has been configured, whatever its layout.
inline constexpr int XYVerticalDefaultItem = 3;
inline constexpr int XYHorizontalDefaultItem = 8;

struct FamilyInfo {
    EcuFamilyCode code;
    const char *name;            // the radio button's name
    const char *choiceCaption;   // nullptr when no enabled button sets it
    FamilyWindow opens;
    // The rest up to the actuators is set only for engine families.
    const char *windowCaption;
    const char *iniFile;         // relative to the executable's folder
    const Layout *layout;
    std::span<const ConverterRow> converterRows;
    std::span<const Actuator> actuators;
    IdentificationRows identification;

    QString windowCaptionText() const { return QString::fromUtf8(windowCaption); }
    QString iniFileText() const { return QString::fromUtf8(iniFile); }
    ActuatorIdTable actuatorIds() const;
    ActuatorKindTable actuatorValueItems() const;
};

// nullptr for a code the catalogue does not know (14, 17, 18, negatives...).
const FamilyInfo *familyInfo(int32_t code);
// Every known code, ascending, NoFamily first.
std::span<const FamilyInfo> families();

// The engine unit names configuration detection reports, each with the
// family a double click on it selects.
struct DetectedName {
    const char *text;
    EcuFamilyCode code;
};
std::span<const DetectedName> detectedNames();
// Whole-text, case-sensitive match; NoFamily when nothing matches.
int32_t familyForDetectedName(const QString &name);

// The order in which the choice dialog tests its radio buttons.
std::span<const EcuFamilyCode> choiceButtonOrder();

} // namespace engine
