var a = [];
for (var i = 0; i < 10000; i++) a.push((i * 7919) % 10007);
a.sort(function(x, y) { return x - y; });
print(a.length, a[0], a[9999]);
