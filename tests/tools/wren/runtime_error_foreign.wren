foreign class Host {
  foreign static missing(a) // expect runtime error: Could not find foreign method 'missing(_)' for class Host in module 'main'.
}
