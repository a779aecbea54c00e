// Zip: one of sixteen units, one more than a folder may hold
