// What "tag and attribute names only" must give for a page, worked out with
// parse5 (Debian's node-parse5), an HTML parser independent of Quillmark.
//
// For every NAME.in in the folder given, and every NAME.MODE.out beside it
// (MODE is "upper" or "lower"), the expected output is the input with the
// names of each tag token that tree construction handles by the rules for
// HTML content in the mode's case, with its attribute names; a tag token
// that inserts an SVG or MathML element, or an end tag that closes one by
// the rules for foreign content, keeps its case. Reports every output that
// differs from it, and every output that parses to another document.
//
// Usage: node names-oracle.js FOLDER
'use strict';
const fs = require('fs');
const path = require('path');
const parse5 = require('parse5');

const HTML = 'http://www.w3.org/1999/xhtml';

// The tokenizer records where every attribute name is, duplicates included
// (the parser keeps only the first of them).
const leaveAttrName = parse5.Tokenizer.prototype._leaveAttrName;
parse5.Tokenizer.prototype._leaveAttrName = function () {
    const token = this.currentToken;
    (token.allAttributeNames ??= []).push([this.currentLocation.startOffset, this.currentAttr.name.length]);
    leaveAttrName.call(this);
};

// Where parse5 7.1 departs from the standard, the page is left out (and
// counted): it takes "<![CDATA[" where the current node is an SVG or MathML
// integration point for a bogus comment, its "in body" rules insert
// "noframes" as a normal element instead of raw text, its rules for HTML
// content let an end tag close an SVG or MathML element of its name (an SVG
// "title" or "desc") where the standard closes only HTML elements, whether
// the end tag came to them first or was handed on by the rules for foreign
// content, and it resets the insertion mode by the first element up the
// stack whose name is one the reset looks for, SVG and MathML ones included
// (an SVG "template" or "tr"), where the standard looks at HTML ones only.
let departs = false;
const markupDeclarationOpen = parse5.Tokenizer.prototype._stateMarkupDeclarationOpen;
parse5.Tokenizer.prototype._stateMarkupDeclarationOpen = function (cp) {
    const before = this.currentToken;
    markupDeclarationOpen.call(this, cp);
    if (this.currentToken !== before && this.currentToken?.data === '[CDATA[' && this.handler.currentNotInHTML)
        departs = true;
};

// The names the insertion mode is reset by, and where on the stack.
const resetBy = new Set(['tr', 'tbody', 'thead', 'tfoot', 'caption', 'colgroup', 'table', 'body', 'frameset', 'select',
                         'template', 'html']);
const resetBelowTop = new Set(['td', 'th', 'head']);
const resetInsertionMode = parse5.Parser.prototype._resetInsertionMode;
parse5.Parser.prototype._resetInsertionMode = function () {
    const items = this.openElements.items;
    for (let i = this.openElements.stackTop; i >= 0; i--) {
        const name = this.treeAdapter.getTagName(items[i]);
        if (resetBy.has(name) || (i > 0 && resetBelowTop.has(name))) {
            if (this.treeAdapter.getNamespaceURI(items[i]) !== HTML)
                departs = true;
            break;
        }
    }
    resetInsertionMode.call(this);
};

// parse5 7.1 also looks past a template for a tbody, thead or tfoot in table
// scope, where the standard stops at it: an end tag table, tbody or tr in a
// template's table rows then closes the template and the table around it.
let departsPatched = false;
function watchTableBodyScope(openElements) {
    if (departsPatched)
        return;
    departsPatched = true;
    const prototype = Object.getPrototypeOf(openElements);
    const hasTableBodyContextInTableScope = prototype.hasTableBodyContextInTableScope;
    prototype.hasTableBodyContextInTableScope = function () {
        for (let i = this.stackTop; i >= 0; i--) {
            if (this.treeAdapter.getNamespaceURI(this.items[i]) !== HTML)
                continue;
            const name = this.treeAdapter.getTagName(this.items[i]);
            if (name === 'template')
                departs = true;
            if (['tbody', 'thead', 'tfoot', 'table', 'html', 'template'].includes(name))
                break;
        }
        return hasTableBodyContextInTableScope.call(this);
    };
}

// In a table row, an end tag tbody, thead or tfoot whose element is not in
// table scope is ignored; parse5 7.1 closes the row all the same when a tr is.
const IN_ROW = 13; // parse5's number for the "in row" insertion mode
const rowEndTags = new Set([parse5.html.TAG_ID.TBODY, parse5.html.TAG_ID.THEAD, parse5.html.TAG_ID.TFOOT]);
function watchRowEndTag(parser, token) {
    if (parser.insertionMode === IN_ROW && rowEndTags.has(token.tagID)
        && !parser.openElements.hasInTableScope(token.tagID) && parser.openElements.hasInTableScope(parse5.html.TAG_ID.TR))
        departs = true;
}

let tags = null; // the tag tokens of the page being parsed
let insertedForeign = false;
let lastPopped = null;
let poppedByHtmlRules = false; // lastPopped went by the rules for HTML content
let htmlRules = 0; // how deep in the rules for HTML content the parser is
let depth = 0;

const endTagOutsideForeignContent = parse5.Parser.prototype._endTagOutsideForeignContent;
parse5.Parser.prototype._endTagOutsideForeignContent = function (token) {
    ++htmlRules;
    try {
        endTagOutsideForeignContent.call(this, token);
    } finally {
        --htmlRules;
    }
};

const treeAdapter = {
    ...parse5.defaultTreeAdapter,
    createElement(tagName, namespaceURI, attrs) {
        if (namespaceURI !== HTML)
            insertedForeign = true;
        return parse5.defaultTreeAdapter.createElement(tagName, namespaceURI, attrs);
    },
    onItemPop(node) {
        lastPopped = node;
        poppedByHtmlRules = htmlRules > 0;
    },
};

const onStartTag = parse5.Parser.prototype.onStartTag;
parse5.Parser.prototype.onStartTag = function (token) {
    watchTableBodyScope(this.openElements);
    if (depth++ === 0) {
        insertedForeign = false;
        // Taken before tree construction renames a token ("image" to "img").
        const nameLength = token.tagName.length;
        onStartTag.call(this, token);
        const current = this.openElements.current;
        if (token.tagName === 'noframes' && current && this.treeAdapter.getTagName(current) === 'noframes'
            && this.treeAdapter.getNamespaceURI(current) === HTML && this.tokenizer.state !== parse5.TokenizerMode.RAWTEXT)
            departs = true;
        tags?.push({ nameStart: token.location.startOffset + 1, nameLength, attributes: token.allAttributeNames ?? [],
                     html: !insertedForeign });
    } else {
        onStartTag.call(this, token);
    }
    --depth;
};

const onEndTag = parse5.Parser.prototype.onEndTag;
parse5.Parser.prototype.onEndTag = function (token) {
    watchRowEndTag(this, token);
    if (depth++ === 0) {
        lastPopped = null;
        // Taken before foreign content changes the token's name to the element's.
        const name = token.tagName;
        onEndTag.call(this, token);
        // The rules for foreign content close the nearest SVG or MathML
        // element of the token's name; the rules for HTML content never end
        // by popping one.
        const foreign = lastPopped !== null && lastPopped.namespaceURI !== HTML
                        && lastPopped.tagName.toLowerCase() === name;
        if (foreign && poppedByHtmlRules)
            departs = true;
        tags?.push({ nameStart: token.location.startOffset + 2, nameLength: name.length,
                     attributes: token.allAttributeNames ?? [], html: !foreign });
    } else {
        onEndTag.call(this, token);
    }
    --depth;
};

function parse(text) {
    departs = false;
    return parse5.parse(text, { sourceCodeLocationInfo: true, scriptingEnabled: true, treeAdapter });
}

function expectedOutput(text, mode) {
    tags = [];
    parse(text);
    const found = tags;
    tags = null;
    const chars = text.split('');
    const change = (start, length) => {
        for (let i = start; i < start + length; ++i) {
            const c = chars[i];
            if (mode === 'upper' && c >= 'a' && c <= 'z')
                chars[i] = c.toUpperCase();
            else if (mode === 'lower' && c >= 'A' && c <= 'Z')
                chars[i] = c.toLowerCase();
        }
    };
    for (const tag of found) {
        if (!tag.html)
            continue;
        change(tag.nameStart, tag.nameLength);
        for (const [start, length] of tag.attributes)
            change(start, length);
    }
    return chars.join('');
}

// The document as a list of lines: every node with its namespace, names,
// attributes and text, comments and the DOCTYPE included.
function documentLines(text) {
    const lines = [];
    const walk = (node, indent) => {
        let line;
        if (node.nodeName === '#document' || node.nodeName === '#document-fragment')
            line = node.nodeName;
        else if (node.nodeName === '#documentType')
            line = `<!DOCTYPE ${node.name} "${node.publicId}" "${node.systemId}">`;
        else if (node.nodeName === '#comment')
            line = `<!-- ${JSON.stringify(node.data)} -->`;
        else if (node.nodeName === '#text')
            line = JSON.stringify(node.value);
        else {
            const attributes = node.attrs.map(a => `${a.prefix ?? ''}:${a.name}=${JSON.stringify(a.value)}`);
            line = `<${node.namespaceURI} ${node.tagName} ${attributes.join(' ')}>`;
        }
        lines.push(indent + line);
        for (const child of node.childNodes ?? [])
            walk(child, indent + '  ');
        if (node.content)
            walk(node.content, indent + '  (content) ');
    };
    walk(parse(text), '');
    return lines;
}

function firstDifference(a, b) {
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i])
        ++i;
    return i;
}

function main(folder) {
    const inputs = fs.readdirSync(folder).filter(f => f.endsWith('.in')).sort();
    let compared = 0;
    let leftOut = 0;
    const failures = [];
    for (const input of inputs) {
        const stem = input.slice(0, -3);
        const text = fs.readFileSync(path.join(folder, input), 'utf8');
        const document = documentLines(text).join('\n');
        if (departs) {
            ++leftOut;
            continue;
        }
        for (const mode of ['upper', 'lower']) {
            const outPath = path.join(folder, `${stem}.${mode}.out`);
            if (!fs.existsSync(outPath))
                continue;
            const output = fs.readFileSync(outPath, 'utf8');
            const expected = expectedOutput(text, mode);
            ++compared;
            if (output !== expected) {
                const at = firstDifference(output, expected);
                failures.push(`${stem} ${mode}: at ${at} expected ${JSON.stringify(expected.slice(Math.max(0, at - 30), at + 30))}`
                              + ` got ${JSON.stringify(output.slice(Math.max(0, at - 30), at + 30))}`);
            } else if (documentLines(output).join('\n') !== document) {
                failures.push(`${stem} ${mode}: the converted page parses to another document`);
            }
        }
    }
    for (const failure of failures)
        console.log(failure);
    if (failures.length > 0)
        return 1;
    console.log(`${compared} outputs as expected; ${leftOut} pages left out where parse5 departs from the standard`);
    return 0;
}

process.exitCode = main(process.argv[2]);
