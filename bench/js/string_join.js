var parts = [];
for (var i = 0; i < 20000; i++) parts.push('item' + i);
var s = parts.join(',');
print(s.length);
