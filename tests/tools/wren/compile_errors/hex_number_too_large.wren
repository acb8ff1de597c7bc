var fine = 0x7fffffffffffffff
var huge = 0x8000000000000000 // expect compile error: Number literal was too large (8).
