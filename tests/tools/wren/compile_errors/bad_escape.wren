var x = "bad \q escape" // expect compile error: Invalid escape character
