#include "manager/server/tree_property_page.h"
