class Long {
  construct new() {}
  abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd { 64 }
  abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcde { 65 } // expect compile error: Method names cannot be longer than 64 characters.
}
