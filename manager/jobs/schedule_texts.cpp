#include "manager/jobs/schedule_texts.h"

#include <array>

std::string DayName(std::uint32_t day) {
    static const std::array<const char*, 7> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
    return day < names.size() ? names[day] : std::string();
}
