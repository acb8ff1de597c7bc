var o = Object.new()
o.abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd
o.abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcde(1) // expect compile error: Method names cannot be longer than 64 characters.
