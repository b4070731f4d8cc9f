var o = {a: 1, b: 2, c: 3, count: 0};
for (var i = 0; i < 300000; i++) { o.count = o.count + o.a + o.b - o.c; }
print(o.count);
