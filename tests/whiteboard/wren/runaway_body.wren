// A step whose body never ends.
while (true) {}
