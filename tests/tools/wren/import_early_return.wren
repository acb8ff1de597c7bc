// A module that returns early still hands out its variables.
import "lib/early" for Early
System.print(Early) // expect: set before the return
