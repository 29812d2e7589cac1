#pragma once

#include "model/store/EntityDescription.h"

// The application's one store model: every entity with its attributes and relationships.
const ManagedObjectModel &halvexoManagedObjectModel();
