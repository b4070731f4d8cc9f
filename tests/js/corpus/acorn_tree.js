// Parses every case of a JSON list [{name, src}] with acorn (ECMAScript 3) and writes
// {name: tree} as JSON, the tree fully parenthesised in the form of es_tree_print.cpp:
// one statement a line, function declarations first in each statement list.
'use strict';
const fs = require('fs');
const acorn = require('acorn');

function num(v) {
  return Number.isInteger(v) && Math.abs(v) < 1e21 ? BigInt(v).toString() : String(v);
}
function funcText(f) {
  return 'function' + (f.id ? ' ' + f.id.name : '') + '(' + f.params.map(p => p.name).join(', ') + ') ' + block(f.body.body);
}
function list(body) {
  const fns = body.filter(s => s.type === 'FunctionDeclaration').map(funcText);
  return fns.concat(body.filter(s => s.type !== 'FunctionDeclaration').map(stmt));
}
function block(body) {
  const items = list(body);
  return items.length ? '{ ' + items.join(' ') + ' }' : '{}';
}
function decls(d) {
  const parts = d.declarations.map(x => x.init ? '(' + x.id.name + ' = ' + expr(x.init) + ')' : x.id.name);
  let out = parts[parts.length - 1];
  for (let i = parts.length - 2; i >= 0; i--) out = '(' + parts[i] + ', ' + out + ')';
  return out;
}
function init(n) {
  if (!n) return '';
  return n.type === 'VariableDeclaration' ? decls(n) : expr(n);
}
function stmt(s) {
  switch (s.type) {
    case 'EmptyStatement': return ';';
    case 'BlockStatement': return block(s.body);
    case 'ExpressionStatement': return expr(s.expression) + ';';
    case 'VariableDeclaration': return decls(s) + ';';
    case 'IfStatement': return 'if (' + expr(s.test) + ') ' + stmt(s.consequent) + (s.alternate ? ' else ' + stmt(s.alternate) : '');
    case 'WhileStatement': return 'while (' + expr(s.test) + ') ' + stmt(s.body);
    case 'DoWhileStatement': return 'do ' + stmt(s.body) + ' while (' + expr(s.test) + ');';
    case 'ForStatement': return 'for (' + init(s.init) + '; ' + init(s.test) + '; ' + init(s.update) + ') ' + stmt(s.body);
    case 'ForInStatement': return 'for (' + init(s.left) + ' in ' + expr(s.right) + ') ' + stmt(s.body);
    case 'WithStatement': return 'with (' + expr(s.object) + ') ' + stmt(s.body);
    case 'ReturnStatement': return s.argument ? 'return ' + expr(s.argument) + ';' : 'return;';
    case 'BreakStatement': return 'break' + (s.label ? ' ' + s.label.name : '') + ';';
    case 'ContinueStatement': return 'continue' + (s.label ? ' ' + s.label.name : '') + ';';
    case 'LabeledStatement': return s.label.name + ': ' + stmt(s.body);
    case 'FunctionDeclaration': return funcText(s);
    case 'SwitchStatement':
      return 'switch (' + expr(s.discriminant) + ') { ' + s.cases.map(c =>
        (c.test ? 'case ' + expr(c.test) + ':' : 'default:') + c.consequent.map(x => ' ' + stmt(x)).join('')).join(' ') + ' }';
    default: return '<' + s.type + '>';
  }
}
function expr(e) {
  switch (e.type) {
    case 'Literal':
      if (typeof e.value === 'number') return num(e.value);
      if (typeof e.value === 'string') return JSON.stringify(e.value);
      return String(e.value);
    case 'Identifier': return e.name;
    case 'ThisExpression': return 'this';
    case 'FunctionExpression':
      return e.id ? '(' + e.id.name + ' = (' + funcText(e) + '))' : '(' + funcText(e) + ')';
    case 'ArrayExpression': return '[' + e.elements.map(x => x ? expr(x) : '').join(', ') + ']';
    case 'ObjectExpression':
      return '{' + e.properties.map(p => JSON.stringify(p.key.type === 'Identifier' ? p.key.name
        : typeof p.key.value === 'number' ? num(p.key.value) : String(p.key.value)) + ': ' + expr(p.value)).join(', ') + '}';
    case 'MemberExpression':
      if (!e.computed) return '(' + expr(e.object) + '.' + e.property.name + ')';
      if (e.property.type === 'Literal' && typeof e.property.value === 'string') return '(' + expr(e.object) + '.' + e.property.value + ')';
      if (e.property.type === 'Literal' && typeof e.property.value === 'number') return '(' + expr(e.object) + '.' + num(e.property.value) + ')';
      return '(' + expr(e.object) + '[' + expr(e.property) + '])';
    case 'CallExpression': return '(' + expr(e.callee) + '(' + e.arguments.map(expr).join(', ') + '))';
    case 'NewExpression': return '(new ' + expr(e.callee) + '(' + e.arguments.map(expr).join(', ') + '))';
    case 'UnaryExpression':
      return /^[a-z]/.test(e.operator) ? '(' + e.operator + ' ' + expr(e.argument) + ')' : '(' + e.operator + expr(e.argument) + ')';
    case 'UpdateExpression': return e.prefix ? '(' + e.operator + expr(e.argument) + ')' : '(' + expr(e.argument) + e.operator + ')';
    case 'BinaryExpression':
    case 'LogicalExpression':
    case 'AssignmentExpression': return '(' + expr(e.left) + ' ' + e.operator + ' ' + expr(e.right) + ')';
    case 'ConditionalExpression': return '(' + expr(e.test) + ' ? ' + expr(e.consequent) + ' : ' + expr(e.alternate) + ')';
    case 'SequenceExpression': {
      let out = expr(e.expressions[0]);
      for (let i = 1; i < e.expressions.length; i++) out = '(' + out + ', ' + expr(e.expressions[i]) + ')';
      return out;
    }
    default: return '<' + e.type + '>';
  }
}

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = {};
for (const c of cases) {
  try {
    out[c.name] = list(acorn.parse(c.src, {ecmaVersion: 3}).body).join('\n');
  } catch (e) {
    out[c.name] = '!error';
  }
}
process.stdout.write(JSON.stringify(out));
