lst = []
for i in range(1000000):
    lst.append(i)
s = 0
for i in lst:
    s += i
print(s)
total = 0
for i in range(2000000):
    total += i * 2
print(total)
