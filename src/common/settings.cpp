/*
 * Holds the settings object, built with its defaults at first use.
 */
#include "common/settings.h"

namespace vardello {

Settings& settings() {
  static Settings instance;
  return instance;
}

}  // namespace vardello
