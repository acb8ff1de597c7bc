var fine = 1.7976931348623157e308
var huge = 1e309 // expect compile error: Number literal was too large (8).
