#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
