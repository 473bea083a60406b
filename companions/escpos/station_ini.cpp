// The profile API's side of station.ini, apart from the parsing so that
// tests can parse without a file.
#include <windows.h>

#include "station.h"

namespace {

// GetPrivateProfileString cannot tell an absent key from an empty one when
// given a default; a default no value can have tells them apart.
const char ABSENT[] = "\x01";

}  // namespace

std::optional<std::string> ini_value(const char *path, const char *section, const char *key)
{
    char value[1024];
    GetPrivateProfileStringA(section, key, ABSENT, value, sizeof value, path);
    if (!strcmp(value, ABSENT))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> station_ini_value(const char *section, const char *key)
{
    return ini_value(STATION_INI, section, key);
}

bool read_station_config(StationConfig &config, std::string &error)
{
    config = StationConfig();
    if (GetFileAttributesA(STATION_INI) == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!parse_station(station_ini_value, config, error)) {
        error = "station.ini " + error;
        return false;
    }
    return true;
}
