#include "manifest/shell_manifest.hpp"
